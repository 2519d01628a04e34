#pragma once

#include "Models/SecretText.h"
#include "UserSheet.h"

#include <QPointer>
#include <QStringList>

class SecurityEnabledPanelController;
class User;

// Changes the selected user's password: the drive first checks the current one
// ("Command_CheckUserPassword" through the sheet's own forwarder, success only on 1), then the
// panel sends the new one. When the changed user is the logged-in one, the new password becomes
// the acting password once the drive confirmed the change.
class ChangePasswordSheetController : public UserSheet {
    Q_OBJECT
public:
    static constexpr int kBaseHeight = 191;
    static constexpr const char* kForwarderName = "ChangePasswordSheetController_client";

    ChangePasswordSheetController(SecurityEnabledPanelController* panel, QWidget* parent);

    void beginChangePasswordSheet();
    void sheetEndOK();
    void sheetEndCancel();
    void tryValidateNewPassword();
    void changePasswordServiceResult(bool changed);
    void endChangePasswordSheet();
    using UserSheet::forwarderName;

    Q_INVOKABLE void Command_CheckUserPassword_Result(const QStringList& arguments);

    QLineEdit* pwField() const { return mPw; }
    QLineEdit* pw1Field() const { return mPw1; }
    QLineEdit* pw2Field() const { return mPw2; }

private:
    void answerTimedOut() override;
    void setNewPasswordFieldsEnabled(bool enabled);

    SecurityEnabledPanelController* mPanel;
    QLineEdit* mPw;
    QLineEdit* mPw1;
    QLineEdit* mPw2;
    QPointer<User> mTarget;
    SecretText mNewPassword;
    bool mChecking = false;
};
