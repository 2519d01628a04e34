#pragma once

#include "Device.h"

// Drives of type "Usb3ComboDevice": a Device with nothing of its own.
class USB3combo : public Device {
    Q_OBJECT
public:
    USB3combo(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
