/*
 * Builds one drive's panels from its feature names, keeps them alive, and decides which of them
 * are shown. Two containers share the work: mPanels owns the panels in creation order, while
 * mDisplayed holds plain pointers into it in tab order. Listeners such as
 * MainWindowController::updateViews() rebuild from mDisplayed on the change signal, so a panel has
 * to leave that list before it is deleted.
 */
#include "DeviceControllerKZR.h"

#include "PanelIds.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "manager/panels/PanelController.h"

DeviceControllerKZR::DeviceControllerKZR(const QString& deviceType, const QString& deviceId, PanelFactory factory,
                                         QObject* parent)
    : DeviceController(deviceType, deviceId, parent)
    , mFactory(std::move(factory))
{
}

DeviceControllerKZR::~DeviceControllerKZR()
{
    // Run here because the panels and the signal are still usable; once ~QObject emits
    // destroyed(), this part of the object is gone.
    releasePanels();
}

void DeviceControllerKZR::addPanel(const QString& panelId, bool displayed)
{
    std::unique_ptr<PanelController> panel = mFactory ? mFactory(panelId, this) : nullptr;
    if (!panel)
        return;
    // The plain pointer is taken before the move below leaves panel null.
    if (displayed)
        mDisplayed.append(panel.get());
    mPanels.push_back(std::move(panel));
}

void DeviceControllerKZR::createPanelsFromFeatures(const QStringList& features)
{
    // A later features reply (a re-read) keeps the panels made at the first one.
    if (!mPanels.empty())
        return;
    addPanel(PanelIds::kInfo, true);
    if (features.contains(QLatin1String("ButtonFeatures")))
        addPanel(PanelIds::kShortcut, true);
    addPanel(PanelIds::kEco, true);
    if (features.contains(QLatin1String("LockFeatures")) && features.contains(QLatin1String("IdentificationFeatures"))
        && features.contains(QLatin1String("UserFeatures"))) {
        addPanel(PanelIds::kSecurityDisabled, false);
        addPanel(PanelIds::kSecurityEnabled, false);
        addPanel(PanelIds::kSecurityFormating, false);
    }
    if (features.contains(QLatin1String("AlertFeatures"))) {
        addPanel(PanelIds::kAlerts, true);
        addPanel(PanelIds::kEmailAlerts, true);
    }
}

void DeviceControllerKZR::setSecurityPanelWithID(const QString& panelId)
{
    mDisplayed.removeIf([](PanelController* panel) { return PanelIds::isSecurityPanel(panel->mPanelId()); });
    if (PanelController* chosen = getPanelWithId(panelId))
        mDisplayed.append(chosen);
    else
        ZVTrace("DeviceControllerKZR : no panel %s for this device", panelId.toUtf8().constData());
    // Sent even when no panel was found, since the old security panel may have just left the list.
    emit mPanelsToDisplayChanged();
}

PanelController* DeviceControllerKZR::getPanelWithId(const QString& panelId) const
{
    for (const auto& panel : mPanels) {
        if (panel->mPanelId() == panelId)
            return panel.get();
    }
    return nullptr;
}

QList<PanelController*> DeviceControllerKZR::mPanelsAvailable() const
{
    QList<PanelController*> panels;
    for (const auto& panel : mPanels)
        panels.append(panel.get());
    return panels;
}

void DeviceControllerKZR::releasePanels()
{
    if (mPanels.empty())
        return;
    // No answer may reach a panel once it is going: sheets end and forwarders leave first.
    for (const auto& panel : mPanels) {
        panel->endSheets();
        panel->releaseForwarder();
    }
    const bool wasShown = !mDisplayed.isEmpty();
    // Listeners must drop the panels' views while these still exist, so the list empties and the
    // signal goes out before the panels are deleted.
    mDisplayed.clear();
    if (wasShown)
        emit mPanelsToDisplayChanged();
    mPanels.clear();
}
