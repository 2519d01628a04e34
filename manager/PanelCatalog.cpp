#include "PanelCatalog.h"

#include "AlertsPanelController.h"
#include "EcoPanelController.h"
#include "EmailAlertsPanelController.h"
#include "FendraFirstRegistrationPanelController.h"
#include "FormatingPanelController.h"
#include "InfoPanelController.h"
#include "PanelIds.h"
#include "ShortcutPanelController.h"

std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    if (panelId == PanelIds::kInfo)
        return std::make_unique<InfoPanelController>(controller);
    if (panelId == PanelIds::kEco)
        return std::make_unique<EcoPanelController>(controller);
    if (panelId == PanelIds::kAlerts)
        return std::make_unique<AlertsPanelController>(controller);
    if (panelId == PanelIds::kEmailAlerts)
        return std::make_unique<EmailAlertsPanelController>(controller);
    if (panelId == PanelIds::kShortcut)
        return std::make_unique<ShortcutPanelController>(controller);
    if (panelId == PanelIds::kSecurityFormating)
        return std::make_unique<FormatingPanelController>(controller);
    if (panelId == PanelIds::kSecurityFendraFirstRegistration)
        return std::make_unique<FendraFirstRegistrationPanelController>(controller);
    return nullptr;
}
