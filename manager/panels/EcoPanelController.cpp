/*
 * Lets the user open the power settings and switch a drive's temperature buzzer, and remembers
 * that switch per drive. A click or a newly confirmed buzzer ends in setBuzzerEnabled, which sends
 * the command and then writes the choice to the manager's preferences. The button's text comes
 * back by another path, from the controller's change signal. mHasBuzzer gates the commands, so it
 * has to be set before a stored choice can be applied.
 */
#include "EcoPanelController.h"

#include "ui_EcoView.h"

#include "Controllers/DeviceController.h"
#include "Models/USB3comboButton.h"
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "manager/PanelIds.h"
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"
#include "platform/ZervaApplications.h"

namespace {

platform::PreferenceDomain managerDefaults()
{
    return platform::PreferenceDomain(zerva::kManagerBundleIdentifier, platform::PreferenceUser::Current);
}

}  // namespace

EcoPanelController::EcoPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kEco, parent)
    , mUi(std::make_unique<Ui::EcoView>())
{
    mUi->setupUi(view());
    mUi->buzzerError->hide();
    connect(mUi->ecoButton, &QPushButton::clicked, this, &EcoPanelController::pushButton);
    connect(mUi->buzzerButton, &QPushButton::clicked, this, &EcoPanelController::setBuzzerState);
    if (controller) {
        connect(controller, &DeviceController::isBuzzerEnabledChanged, this, &EcoPanelController::updateBuzzerButtonText);
        connect(controller, &DeviceController::isBuzzerSupportedChanged, this, &EcoPanelController::buzzerSupportChanged);
    }
    // Must come before the check of mHasBuzzer below. It also disables the button when there is no
    // controller.
    setHasBuzzer(controller && controller->isBuzzerSupported());
    updateBuzzerButtonText();
    // A buzzer confirmed before this panel existed still gets the stored choice.
    if (mHasBuzzer)
        applyStoredChoice();
}

EcoPanelController::~EcoPanelController() = default;

QPushButton* EcoPanelController::ecoButton() const { return mUi->ecoButton; }
QPushButton* EcoPanelController::buzzerButton() const { return mUi->buzzerButton; }
QLabel* EcoPanelController::buzzerError() const { return mUi->buzzerError; }

void EcoPanelController::pushButton()
{
    ZVRevealPrefpane(QStringLiteral("/System/Library/PreferencePanes/EnergySaver.prefPane"));
}

void EcoPanelController::setBuzzerState()
{
    // The toggle starts from the state the drive last confirmed, not from the last request. With
    // the buzzer confirmed off, two quick clicks before an answer both ask for on.
    if (mDeviceController())
        setBuzzerEnabled(!mDeviceController()->isBuzzerEnabled());
}

void EcoPanelController::deviceFailedToSetBuzzerStatus(Device*)
{
    if (view())
        mUi->buzzerError->show();
}

void EcoPanelController::setHasBuzzer(bool hasBuzzer)
{
    // Done before the early return on purpose: mHasBuzzer starts false, so a first call with false
    // would otherwise leave the button as the form made it.
    if (view())
        mUi->buzzerButton->setEnabled(hasBuzzer);
    if (hasBuzzer == mHasBuzzer)
        return;
    mHasBuzzer = hasBuzzer;
    emit hasBuzzerChanged();
}

void EcoPanelController::updateBuzzerButtonText()
{
    if (!view() || !mDeviceController())
        return;
    mUi->buzzerButton->setText(mDeviceController()->isBuzzerEnabled() ? tr("Disable temperature audio alarm")
                                                                      : tr("Enable temperature audio alarm"));
}

void EcoPanelController::buzzerSupportChanged()
{
    // The old value is read before setHasBuzzer overwrites it, so the stored choice is applied
    // only on a change from unsupported to supported. A repeated signal with support still true
    // sends nothing.
    const bool hadBuzzer = mHasBuzzer;
    setHasBuzzer(mDeviceController() && mDeviceController()->isBuzzerSupported());
    if (!hadBuzzer && mHasBuzzer)
        applyStoredChoice();
}

// Needs a device controller, since the preference helpers use it unchecked; both callers get here
// only with mHasBuzzer true, which they derive from a non-null controller.
void EcoPanelController::applyStoredChoice()
{
    // Without this entry the read below would answer false and switch the buzzer off on a drive
    // the user never configured.
    if (!hasBuzzerPrefEntry())
        storeBuzzerPrefValue(true);
    setBuzzerEnabled(buzzerEnabledPrefValue());
}

void EcoPanelController::setBuzzerEnabled(bool enabled)
{
    if (!mHasBuzzer || !mDeviceController())
        return;
    // Passing this panel along lets a failure reach deviceFailedToSetBuzzerStatus. For another
    // drive model no command is sent, yet the choice is still stored.
    if (auto* drive = qobject_cast<USB3comboButton*>(mDeviceController()->mDevice()))
        drive->setBuzzerEnabled(enabled, this);
    storeBuzzerPrefValue(enabled);
}

// --- The stored choices ("enableBuzzer": device id to bool) ---

bool EcoPanelController::hasBuzzerPrefEntry() const
{
    const platform::PlistPtr choices = managerDefaults().valuePlist(kEnableBuzzerKey);
    return platform::plistDictItem(choices.get(), mDeviceController()->deviceId().toStdString()) != nullptr;
}

bool EcoPanelController::buzzerEnabledPrefValue() const
{
    const platform::PlistPtr choices = managerDefaults().valuePlist(kEnableBuzzerKey);
    return platform::plistBoolValue(platform::plistDictItem(choices.get(), mDeviceController()->deviceId().toStdString()), false);
}

void EcoPanelController::storeBuzzerPrefValue(bool enabled)
{
    const std::string deviceId = mDeviceController()->deviceId().toStdString();
    managerDefaults().updatePlist([&](plist_t content) {
        // The dictionary is copied, changed and put back whole, so the entries of other drives
        // survive. A missing value, or one that is not a dictionary, starts a new one.
        platform::PlistPtr choices = platform::plistCopy(platform::plistDictItemOfType(content, kEnableBuzzerKey, PLIST_DICT));
        if (!choices)
            choices = platform::plistNewDictionary();
        platform::plistDictSet(choices.get(), deviceId, platform::PlistPtr(plist_new_bool(enabled)));
        // The copy's ownership moves into the preferences here, so choices must not be used after
        // this line.
        platform::plistDictSet(content, kEnableBuzzerKey, std::move(choices));
    });
}
