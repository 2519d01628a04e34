#pragma once

#include "Device.h"

// Drives of type "zintarFusion": their name cannot be changed.
class ZintarFusion : public Device {
    Q_OBJECT
public:
    ZintarFusion(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
    bool nameIsEditable() const override { return false; }
};
