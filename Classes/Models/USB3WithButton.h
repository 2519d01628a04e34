#pragma once

#include "Device.h"

// Drives of type "Usb3DeviceWithButton": a Device with nothing of its own.
class USB3WithButton : public Device {
    Q_OBJECT
public:
    USB3WithButton(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
