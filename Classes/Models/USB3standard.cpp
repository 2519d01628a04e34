/*
 * Leaves all construction to Device; only the header's override differs.
 */
#include "USB3standard.h"

USB3standard::USB3standard(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
