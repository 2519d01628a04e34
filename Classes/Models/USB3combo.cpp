/*
 * Forwards its constructor arguments to Device and sets up nothing else.
 */
#include "USB3combo.h"

USB3combo::USB3combo(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
