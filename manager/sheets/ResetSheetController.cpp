/*
 * Has an administrator's login and password checked before the panel is told to reset the drive.
 * endResetSheetOK() sends the check through the sheet's own forwarder, and the reply handler
 * refuses or goes on to the reset. mLoginText and mTypedPassword hold what was typed until the
 * reply, and mChecking tells whether one is expected.
 */
#include "ResetSheetController.h"

#include "Controllers/DeviceController.h"
#include "Models/ServiceMessaging.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "manager/panels/SecurityEnabledPanelController.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

ResetSheetController::ResetSheetController(SecurityEnabledPanelController* panel, QWidget* parent)
    : UserSheet(parent, tr("Reset the drive"), kBaseHeight, false)
    , mPanel(panel)
{
    mLogin = addField(tr("Administrator login"), false);
    mPw = addField(tr("Password"), true);
    setCheckedFields({ mLogin, mPw });
    connect(okButton(), &QPushButton::clicked, this, &ResetSheetController::endResetSheetOK);
    connect(cancelButton(), &QPushButton::clicked, this, &ResetSheetController::endResetSheetCancel);
}

void ResetSheetController::beginResetSheet()
{
    openForwarder(QString::fromLatin1(kForwarderName));
    mLogin->setFocus();
    showOn();
}

// Shared by an unknown login, a missing controller or forwarder and a wrong password, so all show
// the same message. The login text stays for correction.
void ResetSheetController::refuse()
{
    mTypedPassword.clear();
    displayErrorMsg(tr("Invalid identification"));
    emptyField(mPw);
    mLogin->setFocus();
}

void ResetSheetController::endResetSheetOK()
{
    mLoginText = mLogin->text();
    const User* user = mPanel->getUserWithLogin(mLoginText);
    const DeviceController* controller = mPanel->mDeviceController();
    if (!user || !controller || forwarderName().isEmpty()) {
        refuse();
        return;
    }
    mTypedPassword.assign(mPw->text());
    mChecking = true;
    setWaiting(true);
    sendToDeviceService(controller->deviceId(), forwarderName(), QStringLiteral("Command_CheckUserPassword"),
                        { QString::number(user->userId()), mTypedPassword.text() });
}

void ResetSheetController::Command_CheckUserPassword_Result(const QStringList& arguments)
{
    const AnswerScope answer(*this);
    // Without a pending check a reply is ignored, so a repeated one cannot start a second reset.
    if (!takesAnswer("Command_CheckUserPassword_Result") || !mChecking)
        return;
    mChecking = false;
    setWaiting(false);
    const int code = SecurityEnabledPanelController::replyCode(arguments);
    ZVTrace("Check user password result : %i", code);
    // Looked up again by the login kept at the click, as the user may have gone since. The
    // QPointer then guards the object through the steps below.
    QPointer<User> user = mPanel->getUserWithLogin(mLoginText);
    if (!user || code != 1) {
        refuse();
        return;
    }
    // Tested only after the password proved right, so a wrong password never reveals whether the
    // login is an administrator's.
    if (!user->isAdmin()) {
        mTypedPassword.clear();
        displayErrorMsg(tr("Administrator authorization needed"));
        mLogin->setFocus();
        return;
    }
    // Must come before endResetSheet(), which wipes the typed password.
    user->setMPassword(mTypedPassword.text());
    endResetSheet();
    mPanel->resetSelectedDeviceWithUser(user);
}

void ResetSheetController::answerTimedOut()
{
    // A reply arriving after the timeout then finds no pending check and resets nothing.
    mChecking = false;
    mTypedPassword.clear();
    UserSheet::answerTimedOut();
}

void ResetSheetController::endResetSheetCancel()
{
    endResetSheet();
}

void ResetSheetController::endResetSheet()
{
    closeForwarder();
    mChecking = false;
    mTypedPassword.clear();
    mLoginText.clear();
    finishSheet();
}
