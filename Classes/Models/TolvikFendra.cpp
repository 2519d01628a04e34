/*
 * Passes LockState::None to EncryptedDevice as the starting lock state.
 */
#include "TolvikFendra.h"

TolvikFendra::TolvikFendra(const QString& deviceId, DeviceController* controller, QObject* parent)
    : EncryptedDevice(deviceId, controller, LockState::None, parent)
{
}
