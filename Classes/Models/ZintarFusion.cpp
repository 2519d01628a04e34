/*
 * Construction is Device's alone; this class adds no setup steps.
 */
#include "ZintarFusion.h"

ZintarFusion::ZintarFusion(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
