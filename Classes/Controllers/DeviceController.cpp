/*
 * Builds the Device class that matches a service type string and turns the drive's reports into
 * observable flags. The constructor creates the device and connects its signals, and start() later
 * sets it going, so reports find their receivers in place. All four flags pass through setFlag,
 * which guards against a missing device, runs the flag's extra step and emits. The buzzer state
 * also travels back down to a drive of the buzzer family, through a signal connection.
 */
#include "DeviceController.h"

#include "Models/Device.h"
#include "Models/EncryptedDevice.h"
#include "Models/Kyroentreprise.h"
#include "Models/Kyrostandard.h"
#include "Models/USB3Entreprise.h"
#include "Models/USB3WithButton.h"
#include "Models/USB3combo.h"
#include "Models/USB3comboButton.h"
#include "Models/USB3standard.h"
#include "Models/ZintarFusion.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <utility>

namespace {

// Gives the family constructors one common function type, so that they can sit in a table as plain
// function pointers.
template <typename Family>
std::unique_ptr<Device> make(const QString& deviceId, DeviceController* controller)
{
    return std::make_unique<Family>(deviceId, controller);
}

using DeviceFactory = std::unique_ptr<Device> (*)(const QString&, DeviceController*);

// The service's type strings and their families, compared in this order.
const std::pair<const char*, DeviceFactory> kFamilies[] = {
    { "kyroStandard", &make<Kyrostandard> },
    { "kyroEntreprise", &make<Kyroentreprise> },
    { "zintarFusion", &make<ZintarFusion> },
    { "Usb3DeviceWithButton", &make<USB3WithButton> },
    { "Usb3Device", &make<USB3standard> },
    { "Usb3ComboDevice", &make<USB3combo> },
    { "Usb3ComboDeviceWithButton", &make<USB3comboButton> },
    { "Usb3Entreprise", &make<USB3Entreprise> },
};

// The common setter rule of the four flags; extra runs after a change is stored.
template <typename Signal, typename Extra>
void setFlag(DeviceController* controller, bool hasDevice, const char* nilTrace, bool& field, bool value,
             Signal changed, Extra extra)
{
    if (!hasDevice) {
        ZVTrace("%s", nilTrace);
        return;
    }
    // The button flag starts true: setting true again emits (true, true) and runs nothing, while
    // setting false stores it, runs the extra step and emits (true, false).
    const bool old = field;
    if (old != value) {
        field = value;
        extra();
    }
    emit(controller->*changed)(old, field);
}

}  // namespace

DeviceController::DeviceController(const QString& deviceType, const QString& deviceId, QObject* parent)
    : QObject(parent)
{
    setMDevice(createDevice(deviceType, deviceId, this));
    if (!mDeviceObject)
        ZVTrace("DeviceController : Unknown device type, should not happen");
}

DeviceController::~DeviceController() = default;

std::unique_ptr<Device> DeviceController::createDevice(const QString& deviceType, const QString& deviceId,
                                                       DeviceController* controller)
{
    for (const auto& [type, factory] : kFamilies) {
        // The whole text is compared, so "Usb3DeviceWithButton" is not taken for "Usb3Device"
        // whatever their order in the table.
        if (deviceType == QLatin1String(type))
            return factory(deviceId, controller);
    }
    return nullptr;
}

void DeviceController::start()
{
    if (mDeviceObject)
        mDeviceObject->start();
}

void DeviceController::setIsAvailable(bool available)
{
    setFlag(this, mDeviceObject != nullptr, "DeviceController : trying to set isAvailable on a nil device",
            mIsAvailable, available, &DeviceController::isAvailableChanged,
            [] { ZVLog("########### DEVICE AVAILABILITY CHANGED ############"); });
}

void DeviceController::setIsButtonEnabled(bool enabled)
{
    // A state reported by the drive takes the same path as one set by the application, so a report
    // that differs from the stored flag also calls setButtonState.
    setFlag(this, mDeviceObject != nullptr, "DeviceController : trying to set isbuttonenabled on a nil device",
            mIsButtonEnabled, enabled, &DeviceController::isButtonEnabledChanged,
            [this, enabled] { mDeviceObject->setButtonState(enabled); });
}

void DeviceController::setIsBuzzerSupported(bool supported)
{
    setFlag(this, mDeviceObject != nullptr, "DeviceController : trying to set isbuzzersupported on a nil device",
            mIsBuzzerSupported, supported, &DeviceController::isBuzzerSupportedChanged, [] {});
}

void DeviceController::setIsBuzzerEnabled(bool enabled)
{
    // No extra step is needed for the drive: the connection made in listenTo passes the value on
    // when the signal is emitted.
    setFlag(this, mDeviceObject != nullptr, "DeviceController : trying to set isbuzzerenabled on a nil device",
            mIsBuzzerEnabled, enabled, &DeviceController::isBuzzerEnabledChanged, [] {});
}

QString DeviceController::device_model() const
{
    return mDeviceObject ? mDeviceObject->model() : QString();
}

QString DeviceController::deviceId() const
{
    if (!mDeviceObject) {
        ZVTrace("DeviceController : mDevice is nil, can't access deviceId, SNH");
        return QStringLiteral("");
    }
    return mDeviceObject->deviceId();
}

void DeviceController::setMDevice(std::unique_ptr<Device> device)
{
    // Replacing the device destroys the former one, and Qt then drops its connections; the flags
    // keep the values they had.
    mDeviceObject = std::move(device);
    if (mDeviceObject)
        listenTo(mDeviceObject.get());
}

void DeviceController::listenTo(Device* device)
{
    connect(device, &Device::isAvailableReported, this, &DeviceController::setIsAvailable);
    connect(device, &Device::buttonStateReported, this, &DeviceController::setIsButtonEnabled);
    // A connected virtual method is still called virtually, so this hook and the security panel
    // one reach a subclass's overrides.
    connect(device, &Device::featuresReported, this, &DeviceController::createPanelsFromFeatures);
    if (auto* encrypted = qobject_cast<EncryptedDevice*>(device))
        connect(encrypted, &EncryptedDevice::securityPanelChosen, this, &DeviceController::setSecurityPanelWithID);
    if (auto* buzzer = qobject_cast<USB3comboButton*>(device)) {
        connect(buzzer, &USB3comboButton::buzzerSupportReported, this, &DeviceController::setIsBuzzerSupported);
        connect(buzzer, &USB3comboButton::buzzerStatusReported, this, &DeviceController::setIsBuzzerEnabled);
        // The drive gets the present value at once, since the connection below passes on only
        // later emissions.
        buzzer->setKnownBuzzerEnabled(mIsBuzzerEnabled);
        // With the drive as context, the connection ends when the drive is destroyed, so the
        // captured pointer is not used afterwards.
        connect(this, &DeviceController::isBuzzerEnabledChanged, buzzer,
                [buzzer](bool, bool enabled) { buzzer->setKnownBuzzerEnabled(enabled); });
    }
}

void DeviceController::createPanelsFromFeatures(const QStringList&) {}

void DeviceController::releasePanels() {}

void DeviceController::setSecurityPanelWithID(const QString&) {}
