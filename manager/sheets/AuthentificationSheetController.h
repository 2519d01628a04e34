#pragma once

#include "Models/SecretText.h"
#include "UserSheet.h"
#include "manager/panels/SecurityEnabledPanelController.h"

#include <QPointer>

// Logs a drive's user in to the security panel: finds the typed login among the drive's users
// and has the drive check the password ("Command_CheckUserPassword" through the panel's
// forwarder). Only an answer of 1 makes that user the panel's logged-in user; the typed password
// is stored in the user's record only then, so a wrong one never replaces the acting password of
// the user logged in before. After a success the panel's call-back, if any, runs.
class AuthentificationSheetController : public UserSheet {
    Q_OBJECT
public:
    static constexpr int kBaseHeight = 159;

    AuthentificationSheetController(SecurityEnabledPanelController* panel, QWidget* parent);

    void beginAuthentificationSheet(SecurityEnabledPanelController::LogInCallBack callBack);
    void sheetEndOK();
    void sheetEndCancel();
    void authentificationServiceResult(bool passwordIsRight);
    void endAuthentificationSheet();

    QLineEdit* loginField() const { return mLogin; }
    QLineEdit* pwField() const { return mPw; }

protected:
    void answerTimedOut() override;

private:
    SecurityEnabledPanelController* mPanel;
    QLineEdit* mLogin;
    QLineEdit* mPw;
    QPointer<User> mCurrentUser;
    SecretText mTypedPassword;
    SecurityEnabledPanelController::LogInCallBack mSenderCallBack = nullptr;
};
