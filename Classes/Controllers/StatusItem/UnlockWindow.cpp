#include "UnlockWindow.h"

#include "ZVNSStringAdditions.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One field's text kept within the limits, put back only when it changed.
void trimField(QLineEdit* field)
{
    QString text = field->text();
    if (text.size() > UnlockWindow::kMaximumLength)
        text.truncate(UnlockWindow::kMaximumLength);
    text = stringByRemovingLastCharactersIfSpecial(text);
    if (text != field->text())
        field->setText(text);
}

}  // namespace

UnlockWindow::UnlockWindow(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Unlock device"));
    mPrompt = new QLabel(this);
    mPrompt->setWordWrap(true);
    mLoginField = new QLineEdit(this);
    mLoginField->setObjectName(QStringLiteral("loginField"));
    mPwField = new QLineEdit(this);
    mPwField->setObjectName(QStringLiteral("pwField"));
    mPwField->setEchoMode(QLineEdit::Password);
    mErrorMsg = new QLabel(this);
    mErrorMsg->setObjectName(QStringLiteral("errorMsg"));
    mErrorMsg->setStyleSheet(QStringLiteral("color: #b00020;"));
    mErrorMsg->hide();
    mSpinning = new QProgressBar(this);
    mSpinning->setRange(0, 0);
    mSpinning->setTextVisible(false);
    mSpinning->setMaximumHeight(8);
    mSpinning->hide();
    mOkButton = new QPushButton(tr("OK"), this);
    mOkButton->setObjectName(QStringLiteral("okButton"));
    mOkButton->setDefault(true);
    mOkButton->setEnabled(false);
    mCancelButton = new QPushButton(tr("Cancel"), this);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), mLoginField);
    form->addRow(tr("Password:"), mPwField);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mSpinning, 1);
    buttons->addStretch();
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mOkButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mPrompt);
    layout->addLayout(form);
    layout->addWidget(mErrorMsg);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(380, kContentHeight);

    connect(mLoginField, &QLineEdit::textEdited, this, &UnlockWindow::fieldsEdited);
    connect(mPwField, &QLineEdit::textEdited, this, &UnlockWindow::fieldsEdited);
    connect(mOkButton, &QPushButton::clicked, this, &UnlockWindow::okClicked);
    connect(mCancelButton, &QPushButton::clicked, this, &UnlockWindow::cancelClicked);
}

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
    mOkButton->setEnabled(!login.isEmpty() && !password.isEmpty() && login.size() <= kMaximumLength
                          && password.size() <= kMaximumLength);
}

void UnlockWindow::resetFields()
{
    mLoginField->clear();
    mPwField->clear();
    mLoginField->setFocus();
    mOkButton->setEnabled(false);
}

void UnlockWindow::setWaiting(bool waiting)
{
    mLoginField->setEnabled(!waiting);
    mPwField->setEnabled(!waiting);
    mSpinning->setVisible(waiting);
    if (waiting)
        mOkButton->setEnabled(false);
    else
        enableOkButton();
}

void UnlockWindow::displayErrorMsg(const QString& text)
{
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

void UnlockWindow::reject()
{
    emit cancelClicked();
}
