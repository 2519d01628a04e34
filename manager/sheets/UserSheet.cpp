/*
 * Builds a modal sheet whose form is filled by addField, addCheckBox and addStrength, and runs it
 * from opening to reset. A text change in a field reaches fieldEdited, which decides again whether
 * OK can be pressed and recomputes the strength. setWaiting keeps the waiting flag, the indicator
 * and the answer timer in step; takesAnswer reads that flag, and the timer running out leads to
 * answerTimedOut. finishSheet puts the sheet back to its starting state, so showOn can open the
 * same object again. The forwarder is opened and closed by its own calls, not by showing or
 * finishing the sheet.
 */
#include "UserSheet.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/DispatcherText.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"
#include "manager/views/AccountTextValidator.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QApplication>

#include <utility>

namespace {
constexpr int kMaximumLength = 16;
// Shared by all sheets. A new value counts from the next setWaiting(true), because a timer already
// running keeps the interval it was started with.
int gAnswerTimeoutMs = 30000;
}  // namespace

int UserSheet::answerTimeoutMs() { return gAnswerTimeoutMs; }
void UserSheet::setAnswerTimeoutMs(int milliseconds) { gAnswerTimeoutMs = milliseconds; }

UserSheet::UserSheet(QWidget* parent, const QString& title, int baseHeight, bool errorGrowsWindow)
    : QDialog(parent, Qt::Sheet)
    , mBaseHeight(baseHeight)
    , mErrorGrowsWindow(errorGrowsWindow)
    , mAnswerTimer(new QTimer(this))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    column->addWidget(heading);
    mForm = new QFormLayout;
    column->addLayout(mForm);
    mErrorMsg = new QLabel(this);
    mErrorMsg->setObjectName(QStringLiteral("errorMsg"));
    mErrorMsg->setStyleSheet(QStringLiteral("color: #b00000"));
    mErrorMsg->hide();
    column->addWidget(mErrorMsg);
    column->addStretch();
    auto* buttons = new QDialogButtonBox(this);
    mWaiting = new QProgressBar(this);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    mWaiting->setRange(0, 0);
    mWaiting->setMaximumWidth(60);
    mWaiting->hide();
    mCancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    mOkButton = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    mOkButton->setDefault(true);
    mOkButton->setEnabled(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(mWaiting);
    bottom->addWidget(buttons);
    column->addLayout(bottom);
    // The sheet decides when it closes: Escape and the title bar only act as Cancel does.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { mCancelButton->click(); }, Qt::QueuedConnection);
    setMinimumSize(kWidth / 2, mBaseHeight / 2);
    resize(kWidth, mBaseHeight);
    mAnswerTimer->setSingleShot(true);
    connect(mAnswerTimer, &QTimer::timeout, this, &UserSheet::answerTimedOut);
}

QLineEdit* UserSheet::addField(const QString& label, bool secret)
{
    auto* field = new QLineEdit(this);
    field->setValidator(new AccountTextValidator(field));
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    // textChanged, unlike textEdited, is also emitted when code sets the text, so OK and the
    // strength follow those changes too.
    connect(field, &QLineEdit::textChanged, this, &UserSheet::fieldEdited);
    mForm->addRow(label, field);
    mFields << field;
    return field;
}

QCheckBox* UserSheet::addCheckBox(const QString& text)
{
    auto* box = new QCheckBox(text, this);
    mForm->addRow(QString(), box);
    return box;
}

void UserSheet::addStrength(QLineEdit* field)
{
    mStrengthField = field;
    mStrengthBar = new QProgressBar(this);
    mStrengthBar->setObjectName(QStringLiteral("passwordStrength"));
    mStrengthBar->setRange(0, 100);
    mStrengthBar->setTextVisible(false);
    mStrengthBar->setMaximumHeight(8);
    mForm->addRow(tr("Strength"), mStrengthBar);
}

void UserSheet::fieldEdited()
{
    enableOkButton();
    // Null until addStrength is called; without it, edits leave the strength alone.
    if (mStrengthField)
        setPasswordStrength(::passwordStrength(mStrengthField->text()));
}

void UserSheet::enableOkButton()
{
    // With no checked fields the loop leaves this true, so the first edit enables OK.
    bool filled = true;
    for (const QLineEdit* field : std::as_const(mChecked))
        filled = filled && !field->text().isEmpty() && field->text().size() <= kMaximumLength;
    mOkButton->setEnabled(filled);
}

void UserSheet::displayErrorMsg(const QString& text)
{
    // isHidden tells whether the line itself was hidden, even while the whole sheet is not on
    // screen; isVisible would be false then and each error would add height. From a base of 200,
    // the first error gives 220 and a second one stays at 220.
    if (mErrorMsg->isHidden() && mErrorGrowsWindow)
        resize(width(), height() + kErrorLineHeight);
    mErrorMsg->setText(text);
    mErrorMsg->show();
}

void UserSheet::setPasswordStrength(float strength)
{
    if (strength == mStrength)
        return;
    mStrength = strength;
    // The bar runs from 0 to 100 and the strength is multiplied by 10: 5.5 shows as 55, and 12 is
    // held at 100.
    if (mStrengthBar)
        mStrengthBar->setValue(qBound(0, int(strength * 10), 100));
    emit passwordStrengthChanged();
}

void UserSheet::showOn()
{
    setWaiting(false);
    open();
}

void UserSheet::finishSheet()
{
    // Hiding comes first, so the user does not watch the fields being emptied. A sheet that is not
    // on screen is only reset, without the signals done() emits.
    if (isVisible())
        done(QDialog::Accepted);
    for (QLineEdit* field : std::as_const(mFields)) {
        emptyField(field);
        field->setEnabled(true);
    }
    if (!mFields.isEmpty())
        mFields.front()->setFocus();
    setWaiting(false);
    setPasswordStrength(0);
    // Set directly rather than through enableOkButton, which would enable OK on a sheet without
    // checked fields.
    mOkButton->setEnabled(false);
    mErrorMsg->clear();
    // Hiding the line lets the next error grow the window again from the base height restored
    // below.
    mErrorMsg->hide();
    resize(width(), mBaseHeight);
}

void UserSheet::setWaiting(bool waiting)
{
    // takesAnswer relies on this flag, so it has to change together with the timer. Starting while
    // a wait is running restarts the full time.
    mIsWaiting = waiting;
    mWaiting->setVisible(waiting);
    if (waiting)
        mAnswerTimer->start(gAnswerTimeoutMs);
    else
        mAnswerTimer->stop();
}

void UserSheet::answerTimedOut()
{
    // Ending the wait first makes takesAnswer refuse an answer that arrives from now on. The typed
    // text is kept, so OK is worked out again from it.
    setWaiting(false);
    for (QLineEdit* field : std::as_const(mFields))
        field->setEnabled(true);
    enableOkButton();
    displayErrorMsg(tr("The drive did not answer"));
}

bool UserSheet::takesAnswer(const char* answer) const
{
    if (mIsWaiting)
        return true;
    ZVTrace("%s dropped: no answer awaited", answer);
    return false;
}

void UserSheet::emptyField(QLineEdit* field)
{
    ZVEmptySecretField(field);
}

UserSheet::~UserSheet()
{
    delete mForwarder;
}

void UserSheet::openForwarder(const QString& name)
{
    closeForwarder();
    mForwarder = new ForwarderDispatcherObject(*DispatcherRoot::getInstance(), toDispatcherText(name), this);
}

void UserSheet::closeForwarder()
{
    // The member is cleared before the object goes, so a second call finds nothing to delete and
    // forwarderName answers an empty text.
    ForwarderDispatcherObject* forwarder = std::exchange(mForwarder, nullptr);
    if (!forwarder)
        return;
    // The forwarder is still on the call stack while it delivers an answer, so its deletion waits
    // for the event loop. The timer's context is the application, so the deletion does not depend
    // on the sheet still existing.
    if (mAnswersInProgress > 0)
        QTimer::singleShot(0, qApp, [forwarder] { delete forwarder; });
    else
        delete forwarder;
}

QString UserSheet::forwarderName() const
{
    return mForwarder ? fromDispatcherText(mForwarder->getObjectName()) : QString();
}
