#include "PanelCatalog.h"

#include "FendraFirstRegistrationPanelController.h"
#include "FormatingPanelController.h"
#include "InfoPanelController.h"
#include "PanelIds.h"

std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    if (panelId == PanelIds::kInfo)
        return std::make_unique<InfoPanelController>(controller);
    if (panelId == PanelIds::kSecurityFormating)
        return std::make_unique<FormatingPanelController>(controller);
    if (panelId == PanelIds::kSecurityFendraFirstRegistration)
        return std::make_unique<FendraFirstRegistrationPanelController>(controller);
    return nullptr;
}
