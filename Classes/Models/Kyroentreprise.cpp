#include "Kyroentreprise.h"

Kyroentreprise::Kyroentreprise(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
