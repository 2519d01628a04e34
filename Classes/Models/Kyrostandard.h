#pragma once

#include "Device.h"

// Drives of type "kyroStandard": a Device with nothing of its own.
class Kyrostandard : public Device {
    Q_OBJECT
public:
    Kyrostandard(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
