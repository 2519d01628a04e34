#include "USB3comboButton.h"

USB3comboButton::USB3comboButton(const QString& deviceId, DeviceController* controller, QObject* parent)
    : Device(deviceId, controller, parent)
{
}
