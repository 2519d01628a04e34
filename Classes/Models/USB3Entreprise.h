#pragma once

#include "Device.h"

// Drives of type "Usb3Entreprise", the family with RAID, alerts and a front LED. Those readings
// are still to come; for now it behaves as a Device.
class USB3Entreprise : public Device {
    Q_OBJECT
public:
    USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
