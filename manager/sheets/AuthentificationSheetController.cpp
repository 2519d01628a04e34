/*
 * Finds the typed login among the panel's users, sends that user's id with the password to be
 * checked, and logs the user in when the answer is good. Between request and answer the state
 * lives in mCurrentUser, mTypedPassword and mSenderCallBack, which endAuthentificationSheet()
 * clears on success and on Cancel alike.
 */
#include "AuthentificationSheetController.h"

#include "Models/User.h"

#include <QLineEdit>
#include <QPushButton>

AuthentificationSheetController::AuthentificationSheetController(SecurityEnabledPanelController* panel, QWidget* parent)
    : UserSheet(parent, tr("Log in"), kBaseHeight, true)
    , mPanel(panel)
{
    mLogin = addField(tr("Login"), false);
    mPw = addField(tr("Password"), true);
    setCheckedFields({ mLogin, mPw });
    connect(okButton(), &QPushButton::clicked, this, &AuthentificationSheetController::sheetEndOK);
    connect(cancelButton(), &QPushButton::clicked, this, &AuthentificationSheetController::sheetEndCancel);
}

void AuthentificationSheetController::beginAuthentificationSheet(SecurityEnabledPanelController::LogInCallBack callBack)
{
    mSenderCallBack = callBack;
    mLogin->setFocus();
    showOn();
}

void AuthentificationSheetController::sheetEndOK()
{
    // The lookup comes first because the request carries the user's id, not the login. An unknown
    // login therefore sends nothing.
    mCurrentUser = mPanel->getUserWithLogin(mLogin->text());
    if (!mCurrentUser) {
        emptyField(mLogin);
        emptyField(mPw);
        mLogin->setFocus();
        okButton()->setEnabled(false);
        displayErrorMsg(tr("Authentification failed (No such username)"));
        return;
    }
    mTypedPassword.assign(mPw->text());
    setWaiting(true);
    mPanel->sendFromPanel(QStringLiteral("Command_CheckUserPassword"),
                          { QString::number(mCurrentUser->userId()), mTypedPassword.text() });
    okButton()->setEnabled(false);
    mLogin->setEnabled(false);
    mPw->setEnabled(false);
}

void AuthentificationSheetController::authentificationServiceResult(bool passwordIsRight)
{
    if (!takesAnswer("Command_CheckUserPassword_Result"))
        return;
    okButton()->setEnabled(true);
    mLogin->setEnabled(true);
    mPw->setEnabled(true);
    setWaiting(false);
    // mCurrentUser becomes null if the user object is destroyed while the check is pending. Even a
    // right password is then refused.
    if (!passwordIsRight || !mCurrentUser) {
        mTypedPassword.clear();
        displayErrorMsg(tr("Unvalid identification"));
        emptyField(mPw);
        enableOkButton();
        mLogin->setFocus();
        return;
    }
    User* user = mCurrentUser.data();
    user->setMPassword(mTypedPassword.text());
    mTypedPassword.clear();
    // Copied because endAuthentificationSheet() sets the member to null before the call-back runs.
    const SecurityEnabledPanelController::LogInCallBack callBack = mSenderCallBack;
    mPanel->setLoggedUser(user);
    endAuthentificationSheet();
    // Runs last, so the call-back finds the user already logged in and this sheet's state cleared.
    // A null call-back is allowed.
    if (callBack)
        (mPanel->*callBack)(this);
}

void AuthentificationSheetController::sheetEndCancel()
{
    endAuthentificationSheet();
    // Cancelling does not touch an earlier login, so the button is set from whether a user is
    // still logged in.
    mPanel->editButtonSetPressed(mPanel->userIsLogged());
}

void AuthentificationSheetController::endAuthentificationSheet()
{
    mTypedPassword.clear();
    mCurrentUser = nullptr;
    mSenderCallBack = nullptr;
    finishSheet();
}

void AuthentificationSheetController::answerTimedOut()
{
    mTypedPassword.clear();
    UserSheet::answerTimedOut();
}
