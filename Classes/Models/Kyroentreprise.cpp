/*
 * Sets up the shared encrypted-drive behaviour with Disabled as the state without security.
 */
#include "Kyroentreprise.h"

Kyroentreprise::Kyroentreprise(const QString& deviceId, DeviceController* controller, QObject* parent)
    : EncryptedDevice(deviceId, controller, LockState::Disabled, parent)
{
}
