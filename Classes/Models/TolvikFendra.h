#pragma once

#include "EncryptedDevice.h"

// A drive family with hardware encryption and users like Kyroentreprise, except that its lock
// state is unknown (no text) until the first lock-status reply or empty user list, so it becomes
// available only once that is known, and a drive that is not unlocked while its security is off
// has no lock-state text. No type string of the device service selects it.
class TolvikFendra : public EncryptedDevice {
    Q_OBJECT
public:
    TolvikFendra(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
};
