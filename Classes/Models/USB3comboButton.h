#pragma once

#include "Device.h"

// Drives of type "Usb3ComboDeviceWithButton", the family with a temperature buzzer. Its
// buzzer operations are still to come; for now it behaves as a Device.
class USB3comboButton : public Device {
    Q_OBJECT
public:
    USB3comboButton(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
