#include "USB3Entreprise.h"

USB3Entreprise::USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
