/*
 * Maps a panel identifier to a new panel object by exact, case-sensitive comparison, and hands
 * ownership to the caller. The identifiers are distinct, so the order of the tests does not
 * matter. Every identifier in PanelIds has a branch here, and each of the four security
 * identifiers gets its own class although they share one toolbar item.
 */
#include "PanelCatalog.h"

#include "PanelIds.h"
#include "manager/panels/AlertsPanelController.h"
#include "manager/panels/EcoPanelController.h"
#include "manager/panels/EmailAlertsPanelController.h"
#include "manager/panels/FendraFirstRegistrationPanelController.h"
#include "manager/panels/FormatingPanelController.h"
#include "manager/panels/InfoPanelController.h"
#include "manager/panels/SecurityDisabledPanelController.h"
#include "manager/panels/SecurityEnabledPanelController.h"
#include "manager/panels/ShortcutPanelController.h"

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
    if (panelId == PanelIds::kSecurityDisabled)
        return std::make_unique<SecurityDisabledPanelController>(controller);
    if (panelId == PanelIds::kSecurityEnabled)
        return std::make_unique<SecurityEnabledPanelController>(controller);
    // An identifier without a branch ends here, so a new panel needs a branch above as well as its
    // constant in PanelIds.
    return nullptr;
}
