#pragma once

#include "UserSheet.h"

class QCheckBox;
class SecurityEnabledPanelController;

// Adds a user to the drive with the logged-in administrator's credentials. The checks run in
// this order: passwords equal, login length, password length, login free on the drive (exact
// comparison). "Command_AddUser" goes through the panel's forwarder; the panel hands the answer
// back with addUserServiceResult.
class AddUserSheetController : public UserSheet {
    Q_OBJECT
public:
    static constexpr int kBaseHeight = 238;

    AddUserSheetController(SecurityEnabledPanelController* panel, QWidget* parent);

    void beginAddUserSheet();
    void sheetEndOK();
    void sheetEndCancel();
    void addUserServiceResult(bool added);
    void endAddUserSheet();

    QLineEdit* loginCell() const { return mLogin; }
    QLineEdit* pw1Cell() const { return mPw1; }
    QLineEdit* pw2Cell() const { return mPw2; }
    QCheckBox* isAdmin() const { return mIsAdmin; }

private:
    void answerTimedOut() override;
    void setControlsEnabled(bool enabled);
    void refusePasswords(const QString& error);

    SecurityEnabledPanelController* mPanel;
    QLineEdit* mLogin;
    QLineEdit* mPw1;
    QLineEdit* mPw2;
    QCheckBox* mIsAdmin;
};
