/*
 * Runs the log-in dialog. Typing goes through fieldsEdited, which trims both fields and then works
 * out again whether OK can be pressed. The buttons and a close request leave as signals, and the
 * window stays up until its owner hides it or calls endAuthentificationWindow, which restores the
 * empty fields and the height set by the constructor.
 */
#include "UnlockWindow.h"

#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include "ui_UnlockWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// One field's text kept within the limits, put back only when it changed.
void trimField(QLineEdit* field)
{
    QString text = field->text();
    // Cutting comes first so that the end checked below is the end that stays: 20 characters
    // become 16, and special ones are then removed from the end of those.
    if (text.size() > UnlockWindow::kMaximumLength)
        text.truncate(UnlockWindow::kMaximumLength);
    text = stringByRemovingLastCharactersIfSpecial(text);
    // setText moves the cursor to the end, so unchanged text is left alone; it does not emit
    // textEdited, so this does not call itself again.
    if (text != field->text())
        field->setText(text);
}

}  // namespace

UnlockWindow::UnlockWindow(QWidget* parent)
    : QDialog(parent)
    , mUi(std::make_unique<Ui::UnlockWindow>())
{
    mUi->setupUi(this);
    mPrompt = mUi->prompt;
    mLoginField = mUi->loginField;
    mPwField = mUi->pwField;
    mErrorMsg = mUi->errorMsg;
    mSpinning = mUi->isWaitingSpinning;
    mOkButton = mUi->okButton;
    mCancelButton = mUi->cancelButton;
    mErrorMsg->hide();
    mSpinning->hide();
    resize(width(), kContentHeight);

    // textEdited reports only the user's edits; code that fills the fields has to call
    // fieldsEdited itself.
    connect(mLoginField, &QLineEdit::textEdited, this, &UnlockWindow::fieldsEdited);
    connect(mPwField, &QLineEdit::textEdited, this, &UnlockWindow::fieldsEdited);
    connect(mOkButton, &QPushButton::clicked, this, &UnlockWindow::okClicked);
    connect(mCancelButton, &QPushButton::clicked, this, &UnlockWindow::cancelClicked);
}

UnlockWindow::~UnlockWindow() = default;

void UnlockWindow::showForDrive(const QString& driveName)
{
    mPrompt->setText(tr("Enter the name and password of a user of \"%1\".").arg(driveName));
    show();
    raise();
    activateWindow();
}

void UnlockWindow::fieldsEdited()
{
    trimField(mLoginField);
    trimField(mPwField);
    enableOkButton();
}

void UnlockWindow::enableOkButton()
{
    const QString login = mLoginField->text();
    const QString password = mPwField->text();
    // The length is tested again because setText from code bypasses the trimming.
    mOkButton->setEnabled(!login.isEmpty() && !password.isEmpty() && login.size() <= kMaximumLength
                          && password.size() <= kMaximumLength);
}

void UnlockWindow::emptyFields()
{
    ZVEmptySecretField(mLoginField);
    ZVEmptySecretField(mPwField);
}

void UnlockWindow::resetFields()
{
    emptyFields();
    mLoginField->setFocus();
    mOkButton->setEnabled(false);
}

void UnlockWindow::setWaiting(bool waiting)
{
    mLoginField->setEnabled(!waiting);
    mPwField->setEnabled(!waiting);
    mSpinning->setVisible(waiting);
    // The end of waiting does not simply enable OK: fields emptied meanwhile keep it disabled.
    if (waiting)
        mOkButton->setEnabled(false);
    else
        enableOkButton();
}

void UnlockWindow::displayErrorMsg(const QString& text)
{
    // Only the first error adds height, 230 to 250; a later one finds the line showing and just
    // replaces its text.
    if (mErrorMsg->isHidden())
        resize(width(), height() + kErrorGrowth);
    mErrorMsg->setText(text);
    mErrorMsg->show();
}

void UnlockWindow::endAuthentificationWindow()
{
    hide();
    resetFields();
    mErrorMsg->hide();
    resize(width(), kContentHeight);
}

// Escape and the close button arrive here; the base class is not called, so the dialog stays
// visible until the owner reacts.
void UnlockWindow::reject()
{
    emit cancelClicked();
}
