/*
 * Keeps a three-tab wizard in step with a few members: the login and administrator values, ten
 * finger values where 0 means not registered, and the index of the finger last clicked. Signals
 * from the fields, boxes and buttons, connected in the constructor, lead to slots that open or
 * close the button to the next tab. A click on an unregistered finger starts the swipe sheet,
 * whose signal stores a value at the current index and counts the fingers again. The password
 * strength reaches its bar through the property's change signal.
 */
#include "FendraFirstRegistrationPanelController.h"

#include "ui_FendraFirstRegistration.h"

#include "Controllers/DeviceController.h"
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "manager/AlertPresenter.h"
#include "manager/PanelIds.h"
#include "manager/sheets/FendraRegisterSheetController.h"

#include <algorithm>

namespace {

constexpr int kMaximumLoginLength = 16;

// Serves login and password alike. QString::size() counts UTF-16 units, so a character outside the
// basic plane takes two: 16 letters pass, nine emoji of two units (18) do not.
bool isAcceptableLength(const QString& text)
{
    return !text.isEmpty() && text.size() <= kMaximumLoginLength;
}

}  // namespace

FendraFirstRegistrationPanelController::FendraFirstRegistrationPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kSecurityFendraFirstRegistration, parent)
    , mUi(std::make_unique<Ui::FendraFirstRegistration>())
{
    mUi->setupUi(view());
    mSheet = new FendraRegisterSheetController(view());
    // The value goes to whatever mCurrentFPIndex names, so that index must be set before the sheet
    // begins, as fingerClicked does.
    connect(mSheet, &FendraRegisterSheetController::fingerRegistered, this,
        &FendraFirstRegistrationPanelController::setPrintValueForCurrentFinger);

    // A button's position here is also its finger's position in mFingerPrints; another order would
    // file values under the wrong finger.
    mFingerButtons = { mUi->mButFL1, mUi->mButFL2, mUi->mButFL3, mUi->mButFL4, mUi->mButFL5,
        mUi->mButFR1, mUi->mButFR2, mUi->mButFR3, mUi->mButFR4, mUi->mButFR5 };
    for (QPushButton* button : mFingerButtons) {
        setPicture(button, "finger-default");
        connect(button, &QPushButton::clicked, this, [this, button] { fingerClicked(button); });
    }
    // Finish starts open because the password is optional; the other buttons wait for a login, two
    // fingers or a registered selection.
    mUi->mButFinish->setEnabled(true);
    mUi->mButNext1->setEnabled(false);
    mUi->mButNext2->setEnabled(false);
    mUi->mButRemove->setEnabled(false);
    mUi->mPassword1Edit->setEnabled(false);
    mUi->mPassword2Edit->setEnabled(false);

    connect(mUi->mLoginEdit, &QLineEdit::textChanged, this, &FendraFirstRegistrationPanelController::loginTextChanged);
    connect(mUi->mPassword1Edit, &QLineEdit::textChanged, this, &FendraFirstRegistrationPanelController::passwordTextChanged);
    connect(mUi->mPassword2Edit, &QLineEdit::textChanged, this, &FendraFirstRegistrationPanelController::passwordTextChanged);
    connect(mUi->mButNext1, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::validateStep1);
    connect(mUi->mButNext2, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::validateStep2);
    connect(mUi->mButFinish, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::validateStep3);
    connect(mUi->mButBack1, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::backToStep1);
    connect(mUi->mButBack2, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::backToStep2);
    connect(mUi->mButRemove, &QPushButton::clicked, this, &FendraFirstRegistrationPanelController::removeFingerPrint);
    connect(mUi->mCheckPassword, &QCheckBox::toggled, this, &FendraFirstRegistrationPanelController::enablePassword);
    // Ten times the strength, capped at 100: 4.5 shows as 45, while 12 would give 120 and shows as
    // 100.
    connect(this, &FendraFirstRegistrationPanelController::passwordStrengthChanged, this,
        [this] { mUi->mPassStrengthIndicator->setValue(static_cast<int>(std::min(mPasswordStrength * 10.0f, 100.0f))); });
    setIsFirstUser(false);
}

FendraFirstRegistrationPanelController::~FendraFirstRegistrationPanelController() = default;

// The look follows from parts of the name: "finger-active-reg" contains "active" and ends with
// "reg", so it gets the border and the green background; "finger-active" gets the border on grey.
void FendraFirstRegistrationPanelController::setPicture(QPushButton* button, const char* picture)
{
    button->setProperty("picture", QString::fromLatin1(picture));
    const QString name = QString::fromLatin1(picture);
    const bool registered = name.endsWith(QLatin1String("reg"));
    const bool active = name.contains(QLatin1String("active"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; %2 }")
                              .arg(registered ? QStringLiteral("#9fd89f") : QStringLiteral("#e4e4e4"),
                                  active ? QStringLiteral("border: 2px solid #2a6fd6;") : QString()));
}

// A first user must be administrator, so the box is checked and locked. Each call overwrites a
// choice already made in the box.
void FendraFirstRegistrationPanelController::setIsFirstUser(bool firstUser)
{
    const QString common = QStringLiteral("The following three steps will help you to create a user profile, and register at least two "
                                          "fingerprints. You can also opt to associate a password with your account.");
    mUi->mInstructionsLabel->setText(firstUser
            ? QStringLiteral("To use your Fendra Hard Drive, please grant at least one user \"Administrator\" rights. ") + common
            : common);
    mUi->mCheckAdmin->setChecked(firstUser);
    mUi->mCheckAdmin->setEnabled(!firstUser);
    mIsAdminValue = firstUser;
}

void FendraFirstRegistrationPanelController::loginTextChanged()
{
    mUi->mButNext1->setEnabled(isAcceptableLength(mUi->mLoginEdit->text()));
}

void FendraFirstRegistrationPanelController::validateStep1()
{
    mLoginValue = mUi->mLoginEdit->text();
    mIsAdminValue = mUi->mCheckAdmin->isChecked();
    // Next is disabled for such a login already; the test covers direct calls of this public
    // method.
    if (isAcceptableLength(mLoginValue)) {
        mUi->mTabView->setCurrentIndex(1);
        verifyIfEnoughFPRegistered();
        return;
    }
    AlertRequest alert;
    alert.messageText = QStringLiteral("Enter a login");
    alert.informativeText = QStringLiteral("Login must be at least 1 character and must not exceed 16 characters");
    alert.window = view() ? view()->window() : nullptr;
    AlertPresenter::current().present(alert, [](int) {});
    // Clearing a filled field fires textChanged, so loginTextChanged closes Next as well.
    mUi->mLoginEdit->clear();
    mLoginValue.clear();
    mUi->mLoginEdit->setFocus();
}

// Does not count the fingers itself; it relies on verifyIfEnoughFPRegistered keeping the button
// closed below two.
void FendraFirstRegistrationPanelController::validateStep2()
{
    mUi->mTabView->setCurrentIndex(2);
}

void FendraFirstRegistrationPanelController::validateStep3()
{
    emptyPasswords();
    if (mDeviceController())
        mDeviceController()->setSecurityPanelWithID(PanelIds::kSecurityEnabled);
}

void FendraFirstRegistrationPanelController::backToStep1() { mUi->mTabView->setCurrentIndex(0); }
void FendraFirstRegistrationPanelController::backToStep2() { mUi->mTabView->setCurrentIndex(1); }

// Repaints all the buttons so that one at most looks active. With finger 2 registered and active,
// a click on unregistered 7 turns 2 into "finger-reg" and 7 into "finger-active", and the sheet
// begins with 7.
void FendraFirstRegistrationPanelController::fingerClicked(QPushButton* button)
{
    for (int i = 0; i < mFingerButtons.size(); ++i) {
        const bool registered = mFingerPrints[static_cast<size_t>(i)] != 0;
        if (mFingerButtons[i] != button) {
            setPicture(mFingerButtons[i], registered ? "finger-reg" : "finger-default");
            continue;
        }
        mCurrentFPIndex = i;
        setPicture(button, registered ? "finger-active-reg" : "finger-active");
        mUi->mButRemove->setEnabled(registered);
        // A registered finger is only selected; it has to be removed before it can be swiped
        // again.
        if (!registered)
            mSheet->beginWithFingerIndex(i);
    }
}

void FendraFirstRegistrationPanelController::setPrintValueForCurrentFinger(int value)
{
    // The index is -1 until a finger is first clicked.
    if (mCurrentFPIndex < 0 || mCurrentFPIndex > 9)
        return;
    mFingerPrints[static_cast<size_t>(mCurrentFPIndex)] = value;
    setPicture(mFingerButtons[mCurrentFPIndex], "finger-active-reg");
    verifyIfEnoughFPRegistered();
    mUi->mButRemove->setEnabled(true);
}

void FendraFirstRegistrationPanelController::removeFingerPrint()
{
    if (mCurrentFPIndex < 0 || mCurrentFPIndex > 9)
        return;
    mFingerPrints[static_cast<size_t>(mCurrentFPIndex)] = 0;
    setPicture(mFingerButtons[mCurrentFPIndex], "finger-active");
    verifyIfEnoughFPRegistered();
}

// Sets the button both ways, so it must run after every change of mFingerPrints: removing one of
// two fingers closes Next again.
void FendraFirstRegistrationPanelController::verifyIfEnoughFPRegistered()
{
    const auto registered = std::count_if(mFingerPrints.begin(), mFingerPrints.end(), [](int value) { return value != 0; });
    mUi->mButNext2->setEnabled(registered >= 2);
}

void FendraFirstRegistrationPanelController::enablePassword()
{
    const bool on = mUi->mCheckPassword->isChecked();
    mUi->mPassword1Edit->setEnabled(on);
    mUi->mPassword2Edit->setEnabled(on);
    if (!on) {
        emptyPasswords();
        // Set directly, since passwordTextChanged does nothing while the box is unchecked.
        mUi->mButFinish->setEnabled(true);
        return;
    }
    mUi->mButFinish->setEnabled(false);
    mUi->mPassword1Edit->setFocus();
}

void FendraFirstRegistrationPanelController::emptyPasswords()
{
    ZVEmptySecretField(mUi->mPassword1Edit);
    ZVEmptySecretField(mUi->mPassword2Edit);
    // Reset explicitly for the same reason: with the box unchecked, emptying the fields would
    // leave the old strength on the bar.
    setPasswordStrength(0);
}

void FendraFirstRegistrationPanelController::passwordTextChanged()
{
    if (!mUi->mCheckPassword->isChecked())
        return;
    const QString first = mUi->mPassword1Edit->text();
    // The leading :: reaches the free function, which the getter of the same name hides here.
    setPasswordStrength(::passwordStrength(first));
    // The strength never blocks Finish. "abc" twice opens it; "abc" and "ab", or two empty fields,
    // keep it closed.
    mUi->mButFinish->setEnabled(first == mUi->mPassword2Edit->text() && isAcceptableLength(first));
}

void FendraFirstRegistrationPanelController::setPasswordStrength(float strength)
{
    if (strength == mPasswordStrength)
        return;
    mPasswordStrength = strength;
    emit passwordStrengthChanged();
}
