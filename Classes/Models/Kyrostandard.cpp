/*
 * Hands its arguments to Device and adds no behaviour.
 */
#include "Kyrostandard.h"

Kyrostandard::Kyrostandard(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
