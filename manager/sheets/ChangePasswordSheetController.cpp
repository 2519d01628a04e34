/*
 * Changes a password in two requests, one after the other. sheetEndOK() has the current password
 * checked through the sheet's own forwarder; a good answer leads to tryValidateNewPassword(),
 * which checks the new one and sends it through the panel. changePasswordServiceResult() then
 * finishes or reports the failure. mTarget and mNewPassword carry the user and the new password
 * across these steps, and mChecking marks the first request as pending.
 */
#include "ChangePasswordSheetController.h"

#include "Controllers/DeviceController.h"
#include "Models/ServiceMessaging.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "manager/panels/SecurityEnabledPanelController.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kMaximumLength = 16;
}

ChangePasswordSheetController::ChangePasswordSheetController(SecurityEnabledPanelController* panel, QWidget* parent)
    : UserSheet(parent, tr("Change password"), kBaseHeight, true)
    , mPanel(panel)
{
    mPw = addField(tr("Current password"), true);
    mPw1 = addField(tr("New password"), true);
    mPw2 = addField(tr("New password again"), true);
    addStrength(mPw1);
    setCheckedFields({ mPw1, mPw2 });
    connect(okButton(), &QPushButton::clicked, this, &ChangePasswordSheetController::sheetEndOK);
    connect(cancelButton(), &QPushButton::clicked, this, &ChangePasswordSheetController::sheetEndCancel);
}

void ChangePasswordSheetController::beginChangePasswordSheet()
{
    // Must come before any check: sheetEndOK() does nothing while the forwarder name is empty.
    openForwarder(QString::fromLatin1(kForwarderName));
    mPw->setFocus();
    showOn();
}

void ChangePasswordSheetController::sheetEndOK()
{
    // A current password of 17 or more units is refused here without asking the drive.
    if (mPw->text().size() > kMaximumLength) {
        displayErrorMsg(tr("Password must not exceed 16 characters"));
        emptyField(mPw);
        mPw->setFocus();
        return;
    }
    // The user is fixed at this point, so selecting another one in the panel before the answers
    // arrive does not redirect the change.
    mTarget = mPanel->selectedUser();
    const DeviceController* controller = mPanel->mDeviceController();
    if (!mTarget || !controller || forwarderName().isEmpty())
        return;
    mChecking = true;
    setWaiting(true);
    sendToDeviceService(controller->deviceId(), forwarderName(), QStringLiteral("Command_CheckUserPassword"),
                        { QString::number(mTarget->userId()), mPw->text() });
}

void ChangePasswordSheetController::Command_CheckUserPassword_Result(const QStringList& arguments)
{
    const AnswerScope answer(*this);
    // mChecking lets one reply through per check, so a repeated reply cannot send the new password
    // a second time.
    if (!takesAnswer("Command_CheckUserPassword_Result") || !mChecking)
        return;
    mChecking = false;
    const int code = SecurityEnabledPanelController::replyCode(arguments);
    ZVTrace("Check user password result : %i", code);
    if (code != 1) {
        displayErrorMsg(tr("Invalid identification"));
        emptyField(mPw);
        mPw->setFocus();
        setWaiting(false);
        return;
    }
    tryValidateNewPassword();
}

// Reads the new password only now, after the current one was confirmed, so mistakes in the new
// fields are reported after that answer and not at the click on OK.
void ChangePasswordSheetController::tryValidateNewPassword()
{
    const QString pw1 = mPw1->text();
    const bool equal = pw1 == mPw2->text();
    if (equal && pw1.size() <= kMaximumLength) {
        // Kept because the user's record may need it later, once the drive has confirmed the
        // change.
        mNewPassword.assign(pw1);
        setWaiting(true);
        if (!mPanel->sendChangePassword(mTarget, pw1)) {
            mNewPassword.clear();
            setWaiting(false);
            displayErrorMsg(tr("Change password failed"));
            return;
        }
        okButton()->setEnabled(false);
        setNewPasswordFieldsEnabled(false);
        return;
    }
    // A difference is reported before excess length: 20 and 5 characters give "Different
    // passwords", while the same 20 characters twice give the length message.
    displayErrorMsg(equal ? tr("Password must not exceed 16 characters") : tr("Different passwords"));
    emptyField(mPw1);
    emptyField(mPw2);
    setPasswordStrength(0);
    mPw1->setFocus();
    setWaiting(false);
}

void ChangePasswordSheetController::setNewPasswordFieldsEnabled(bool enabled)
{
    mPw1->setEnabled(enabled);
    mPw2->setEnabled(enabled);
}

void ChangePasswordSheetController::changePasswordServiceResult(bool changed)
{
    if (!takesAnswer("Command_ChangeUserPassword_Result"))
        return;
    setWaiting(false);
    okButton()->setEnabled(true);
    setNewPasswordFieldsEnabled(true);
    if (!changed) {
        mNewPassword.clear();
        displayErrorMsg(tr("Change password failed"));
        return;
    }
    // Only the logged-in user's record is updated; changing somebody else's password leaves the
    // acting one alone. A target destroyed in the meantime is null and is skipped.
    if (mTarget && mTarget.data() == mPanel->loggedUser())
        mTarget->setMPassword(mNewPassword.text());
    endChangePasswordSheet();
}

void ChangePasswordSheetController::answerTimedOut()
{
    // With the flag down, a check reply that arrives after the timeout cannot go on to send a new
    // password.
    mChecking = false;
    mNewPassword.clear();
    UserSheet::answerTimedOut();
}

void ChangePasswordSheetController::sheetEndCancel()
{
    endChangePasswordSheet();
}

void ChangePasswordSheetController::endChangePasswordSheet()
{
    mChecking = false;
    mTarget = nullptr;
    mNewPassword.clear();
    finishSheet();
    mPw->setFocus();
    closeForwarder();
}
