#include "PanelCatalog.h"

#include "InfoPanelController.h"
#include "PanelIds.h"
#include "SecurityDisabledPanelController.h"

std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    if (panelId == PanelIds::kInfo)
        return std::make_unique<InfoPanelController>(controller);
    if (panelId == PanelIds::kSecurityDisabled)
        return std::make_unique<SecurityDisabledPanelController>(controller);
    return nullptr;
}
