#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class Device;
class DeviceArrayController;

// One drive announced by the device service: owns the drive's Device, of the family class that
// the service's type string names, and carries its four observable flags.
//
// Each flag's setter follows one rule: without a device it changes nothing and traces; otherwise
// it stores a new value (and does its extra step: a log line for isAvailable, the button command
// for isButtonEnabled) and then emits the flag's signal with the old and the new value on every
// call, also when the value did not change. Observers that care only for changes compare the two.
//
// The controller listens to its drive: the drive's signals (availability, button state, buzzer,
// features, security panel) reach the setters and hooks here; the drive never calls its
// controller. The controller talks down to the drive (the button command).
//
// Two-phase start: the constructor creates the device, start() makes it send its first commands.
// The manager's subclass builds the drive's panels through the virtual hooks. Main thread only.
class DeviceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable WRITE setIsAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isButtonEnabled READ isButtonEnabled WRITE setIsButtonEnabled NOTIFY isButtonEnabledChanged)
    Q_PROPERTY(bool isBuzzerSupported READ isBuzzerSupported WRITE setIsBuzzerSupported NOTIFY isBuzzerSupportedChanged)
    Q_PROPERTY(bool isBuzzerEnabled READ isBuzzerEnabled WRITE setIsBuzzerEnabled NOTIFY isBuzzerEnabledChanged)
    Q_PROPERTY(QString deviceId READ deviceId)
    Q_PROPERTY(QString device_model READ device_model)

public:
    // Creates the device of the family that deviceType names (exact, case-sensitive match); for an
    // unknown type the controller has no device and traces so. Sends nothing (see start()).
    DeviceController(const QString& deviceType, const QString& deviceId, QObject* parent = nullptr);
    ~DeviceController() override;

    // The family's Device for a type string, created for controller; null for an unknown type.
    static std::unique_ptr<Device> createDevice(const QString& deviceType, const QString& deviceId,
                                                DeviceController* controller);

    // Starts the device's first initialisation; nothing without a device.
    virtual void start();

    bool isAvailable() const { return mIsAvailable; }
    bool isButtonEnabled() const { return mIsButtonEnabled; }
    bool isBuzzerSupported() const { return mIsBuzzerSupported; }
    bool isBuzzerEnabled() const { return mIsBuzzerEnabled; }
    // Changes write the log line "########### DEVICE AVAILABILITY CHANGED ############".
    void setIsAvailable(bool available);
    // Changes make the device send "Command_SetDeviceButtonState".
    void setIsButtonEnabled(bool enabled);
    void setIsBuzzerSupported(bool supported);
    void setIsBuzzerEnabled(bool enabled);

    // The device's model; null without a device.
    QString device_model() const;
    // The device's id; without a device a trace line and the empty text.
    QString deviceId() const;

    Device* mDevice() const { return mDeviceObject.get(); }
    // Takes ownership of device, listens to it, and deletes the former one.
    void setMDevice(std::unique_ptr<Device> device);
    DeviceArrayController* mDeviceArrayController() const { return mArrayController; }
    void setMDeviceArrayController(DeviceArrayController* list) { mArrayController = list; }

    // Hooks of the manager's controller: the features reply has arrived (before availability is
    // re-evaluated); the drive is going away. Both do nothing here.
    virtual void createPanelsFromFeatures(const QStringList& features);
    virtual void releasePanels();
    // Hook of the manager's controller: a drive with encryption reports its security state
    // ("SecurityEnabledPanel" or "SecurityDisabledPanel") while no reformat runs. Nothing here.
    virtual void setSecurityPanelWithID(const QString& panelId);

signals:
    void isAvailableChanged(bool oldValue, bool newValue);
    void isButtonEnabledChanged(bool oldValue, bool newValue);
    void isBuzzerSupportedChanged(bool oldValue, bool newValue);
    void isBuzzerEnabledChanged(bool oldValue, bool newValue);

private:
    // Connects the drive's reports to the flags and hooks of this controller.
    void listenTo(Device* device);

    std::unique_ptr<Device> mDeviceObject;
    DeviceArrayController* mArrayController = nullptr;  // holds this controller
    bool mIsAvailable = false;
    bool mIsButtonEnabled = true;
    bool mIsBuzzerEnabled = false;
    bool mIsBuzzerSupported = false;
};
