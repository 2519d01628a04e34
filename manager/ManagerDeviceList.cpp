#include "ManagerDeviceList.h"

#include "PanelCatalog.h"
#include "PanelController.h"

ManagerDeviceList::ManagerDeviceList(QObject* parent)
    : DeviceArrayController(parent)
    , mFactory(&createBuiltPanel)
{
}

std::unique_ptr<DeviceController> ManagerDeviceList::createDeviceController(const QString& deviceType,
                                                                             const QString& deviceId)
{
    return std::make_unique<DeviceControllerKZR>(deviceType, deviceId, mFactory);
}
