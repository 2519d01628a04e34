/*
 * Turns a panel factory into the controller factory the base class takes; the lambda keeps its own
 * copy, and the constructor starts with createBuiltPanel.
 */
#include "ManagerDeviceList.h"

#include "PanelCatalog.h"
#include "manager/panels/PanelController.h"

ManagerDeviceList::ManagerDeviceList(QObject* parent)
    : DeviceArrayController(parent)
{
    setPanelFactory(&createBuiltPanel);
}

void ManagerDeviceList::setPanelFactory(PanelFactory factory)
{
    setControllerFactory([factory = std::move(factory)](const QString& deviceType, const QString& deviceId) {
        return std::unique_ptr<DeviceController>(std::make_unique<DeviceControllerKZR>(deviceType, deviceId, factory));
    });
}
