#pragma once

#include "Device.h"

// Drives of type "Usb3Device": their name cannot be changed.
class USB3standard : public Device {
    Q_OBJECT
public:
    USB3standard(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
    bool nameIsEditable() const override { return false; }
};
