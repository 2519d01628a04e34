#pragma once

#include "Models/SecretText.h"
#include "UserSheet.h"

#include <QStringList>

class SecurityEnabledPanelController;

// Resets the drive (encryption off, reformat) once the drive confirmed an administrator's login
// and password ("Command_CheckUserPassword" through the sheet's own forwarder, success only on
// 1). A confirmed user who is no administrator is refused; only then is the typed password
// stored in the user's record and the user handed to the panel.
class ResetSheetController : public UserSheet {
    Q_OBJECT
public:
    static constexpr int kBaseHeight = 159;
    static constexpr const char* kForwarderName = "ResetSheetController_client";

    ResetSheetController(SecurityEnabledPanelController* panel, QWidget* parent);

    void beginResetSheet();
    void endResetSheetOK();
    void endResetSheetCancel();
    void endResetSheet();
    using UserSheet::forwarderName;

    Q_INVOKABLE void Command_CheckUserPassword_Result(const QStringList& arguments);

    QLineEdit* loginField() const { return mLogin; }
    QLineEdit* pwField() const { return mPw; }

private:
    void answerTimedOut() override;
    void refuse();

    SecurityEnabledPanelController* mPanel;
    QLineEdit* mLogin;
    QLineEdit* mPw;
    QString mLoginText;
    SecretText mTypedPassword;
    bool mChecking = false;
};
