#pragma once

#include "Models/SecretText.h"
#include "UserSheet.h"

class SecurityPanelController;

// Asks the first administrator's login and password (twice) before encryption is turned on.
// Matching passwords end the sheet and raise the warning "All current data will be lost..."
// (Return answers Cancel); only "Format" hands login and password to the panel, which starts the
// formatting. The typed password is held only until the warning is answered.
class AdminInfoSheetController : public UserSheet {
    Q_OBJECT
public:
    static constexpr int kBaseHeight = 208;

    AdminInfoSheetController(SecurityPanelController* panel, QWidget* parent);

    void beginGetAdminInfoSheet();
    void endAdminInfoSheetOK();
    void endAdminInfoSheetCancel();
    void endAdminInfoSheet();
    void formatAlertBegin();
    void formatAlertDismissed(int code);

    QLineEdit* loginCell() const { return mLogin; }
    QLineEdit* pw1Cell() const { return mPw1; }
    QLineEdit* pw2Cell() const { return mPw2; }

private:
    SecurityPanelController* mPanel;
    QLineEdit* mLogin;
    QLineEdit* mPw1;
    QLineEdit* mPw2;
    QString mLoginText;
    SecretText mPassword;
};
