#include "PanelCatalog.h"

#include "InfoPanelController.h"
#include "PanelIds.h"
#include "SecurityDisabledPanelController.h"
#include "SecurityEnabledPanelController.h"

std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    if (panelId == PanelIds::kInfo)
        return std::make_unique<InfoPanelController>(controller);
    if (panelId == PanelIds::kSecurityDisabled)
        return std::make_unique<SecurityDisabledPanelController>(controller);
    if (panelId == PanelIds::kSecurityEnabled)
        return std::make_unique<SecurityEnabledPanelController>(controller);
    return nullptr;
}
