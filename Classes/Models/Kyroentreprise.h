#pragma once

#include "EncryptedDevice.h"

// Drives of type "kyroEntreprise", with hardware encryption and users. Its lock state is
// "Disabled" from creation until the first lock-status reply, so its availability waits only for
// the Device replies and the first user list.
class Kyroentreprise : public EncryptedDevice {
    Q_OBJECT
public:
    Kyroentreprise(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
