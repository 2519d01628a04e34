/*
 * Passes id, controller and parent straight to Device, adding no state.
 */
#include "USB3WithButton.h"

USB3WithButton::USB3WithButton(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
