#pragma once

#include "Device.h"

// Drives of type "kyroEntreprise", the family with hardware encryption and users. Its users and
// lock state are still to come; for now it behaves as a Device.
class Kyroentreprise : public Device {
    Q_OBJECT
public:
    Kyroentreprise(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
