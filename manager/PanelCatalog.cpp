#include "PanelCatalog.h"

#include "InfoPanelController.h"
#include "PanelIds.h"
#include "ShortcutPanelController.h"

std::unique_ptr<PanelController> createBuiltPanel(const QString& panelId, DeviceControllerKZR* controller)
{
    if (panelId == PanelIds::kInfo)
        return std::make_unique<InfoPanelController>(controller);
    if (panelId == PanelIds::kShortcut)
        return std::make_unique<ShortcutPanelController>(controller);
    return nullptr;
}
