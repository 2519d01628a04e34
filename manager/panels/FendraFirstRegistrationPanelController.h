#pragma once

#include "PanelController.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>

class FendraRegisterSheetController;
class QPushButton;

namespace Ui {
class FendraFirstRegistration;
}

// The fingerprint drives' first registration, in three tabs: the profile (login of 1 to 16
// characters, administrator right), the fingers (at least two registered with the swipe sheet)
// and an optional password. Nothing is sent to the drive; Finish empties the password fields
// (no undo step keeps their text) and shows the security-enabled panel. Finger index 0-4 is the left hand, 5-9 the right hand, thumb first. A finger button's
// "picture" property is "finger-default", "finger-active", "finger-reg" or "finger-active-reg".
// Main thread only.
class FendraFirstRegistrationPanelController : public PanelController {
    Q_OBJECT
    Q_PROPERTY(float mPasswordStrength READ passwordStrength WRITE setPasswordStrength NOTIFY passwordStrengthChanged)
public:
    explicit FendraFirstRegistrationPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~FendraFirstRegistrationPanelController() override;

    void setIsFirstUser(bool firstUser);
    void validateStep1();
    void validateStep2();
    void validateStep3();
    void backToStep1();
    void backToStep2();
    void fingerClicked(QPushButton* button);
    void setPrintValueForCurrentFinger(int value);
    void removeFingerPrint();
    void verifyIfEnoughFPRegistered();
    void enablePassword();

    float passwordStrength() const { return mPasswordStrength; }
    void setPasswordStrength(float strength);

    QString mLogin() const { return mLoginValue; }
    bool mIsAdmin() const { return mIsAdminValue; }
    int fingerValue(int index) const { return mFingerPrints.at(static_cast<size_t>(index)); }
    int currentFingerIndex() const { return mCurrentFPIndex; }
    QPushButton* fingerButton(int index) const { return mFingerButtons.value(index); }
    FendraRegisterSheetController* sheet() const { return mSheet; }

signals:
    void passwordStrengthChanged();

private:
    void loginTextChanged();
    void passwordTextChanged();
    void emptyPasswords();
    static void setPicture(QPushButton* button, const char* picture);

    std::unique_ptr<Ui::FendraFirstRegistration> mUi;
    FendraRegisterSheetController* mSheet = nullptr;
    QList<QPushButton*> mFingerButtons;
    std::array<int, 10> mFingerPrints {};
    int mCurrentFPIndex = -1;
    QString mLoginValue;
    bool mIsAdminValue = false;
    float mPasswordStrength = 0;
};
