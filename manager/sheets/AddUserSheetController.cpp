/*
 * Collects a login, a password typed twice and an administrator flag, checks them locally and
 * passes them to the panel for sending. sheetEndOK() either refuses at once or locks the controls
 * and waits. addUserServiceResult() or answerTimedOut() then unlocks them, while success and
 * Cancel both leave through endAddUserSheet().
 */
#include "AddUserSheetController.h"

#include "Models/EncryptedDevice.h"
#include "Models/User.h"
#include "ZVMacUtilities/qt/ZVNSArrayAdditions.h"
#include "manager/panels/SecurityEnabledPanelController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Compared with QString::size(), which counts UTF-16 units: 16 pass, 17 are refused.
constexpr int kMaximumLength = 16;
}

AddUserSheetController::AddUserSheetController(SecurityEnabledPanelController* panel, QWidget* parent)
    : UserSheet(parent, tr("New user"), kBaseHeight, true)
    , mPanel(panel)
{
    mLogin = addField(tr("Login"), false);
    mPw1 = addField(tr("Password"), true);
    mPw2 = addField(tr("Password again"), true);
    addStrength(mPw1);
    mIsAdmin = addCheckBox(tr("Administrator"));
    setCheckedFields({ mLogin, mPw1, mPw2 });
    connect(okButton(), &QPushButton::clicked, this, &AddUserSheetController::sheetEndOK);
    connect(cancelButton(), &QPushButton::clicked, this, &AddUserSheetController::sheetEndCancel);
}

void AddUserSheetController::beginAddUserSheet()
{
    mLogin->setFocus();
    showOn();
}

// Empties both password fields, because either may hold the typing mistake, and sets the strength
// back to match the emptied field.
void AddUserSheetController::refusePasswords(const QString& error)
{
    displayErrorMsg(error);
    emptyField(mPw1);
    emptyField(mPw2);
    setPasswordStrength(0);
    mPw1->setFocus();
}

void AddUserSheetController::sheetEndOK()
{
    const QString login = mLogin->text();
    if (mPw1->text() != mPw2->text()) {
        refusePasswords(tr("Different passwords"));
        return;
    }
    if (login.size() > kMaximumLength) {
        displayErrorMsg(tr("Login must not exceed %1 characters").arg(kMaximumLength));
        emptyField(mLogin);
        mLogin->setFocus();
        return;
    }
    if (mPw1->text().size() > kMaximumLength) {
        refusePasswords(tr("Password must not exceed 16 characters"));
        return;
    }
    const EncryptedDevice* drive = mPanel->encryptedDevice();
    // With no drive there is no user list to search, so the check is skipped and the request goes
    // on to the send.
    if (drive && firstObjectWithValue(drive->mUsers(), login, QStringLiteral("mName"))) {
        displayErrorMsg(tr("User name already used"));
        emptyField(mLogin);
        mLogin->setFocus();
        return;
    }
    const QString admin = mIsAdmin->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Nothing is locked until the send has succeeded, so a failed one needs no unlocking and keeps
    // the typed values.
    if (!mPanel->sendWithCredentials(QStringLiteral("Command_AddUser"), { login, mPw1->text(), admin })) {
        displayErrorMsg(tr("Adding is impossible"));
        return;
    }
    setWaiting(true);
    setControlsEnabled(false);
    mPanel->updateSelectedUserIsLastAdmin();
}

// Cancel is left out, so this lock does not keep the user from leaving while an answer is pending.
void AddUserSheetController::setControlsEnabled(bool enabled)
{
    okButton()->setEnabled(enabled);
    mLogin->setEnabled(enabled);
    mPw1->setEnabled(enabled);
    mPw2->setEnabled(enabled);
    mIsAdmin->setEnabled(enabled);
}

void AddUserSheetController::addUserServiceResult(bool added)
{
    if (!takesAnswer("Command_AddUser_Result"))
        return;
    setControlsEnabled(true);
    setWaiting(false);
    if (!added) {
        displayErrorMsg(tr("Adding is impossible"));
        return;
    }
    endAddUserSheet();
}

void AddUserSheetController::answerTimedOut()
{
    // No accepted answer has released the controls that sheetEndOK() locked, so the timeout does
    // it.
    setControlsEnabled(true);
    UserSheet::answerTimedOut();
}

void AddUserSheetController::sheetEndCancel()
{
    endAddUserSheet();
}

void AddUserSheetController::endAddUserSheet()
{
    finishSheet();
    // The next user must not start out ticked as administrator. The box is also enabled, since
    // Cancel can come while the controls are locked.
    mIsAdmin->setChecked(false);
    mIsAdmin->setEnabled(true);
}
