#pragma once

#include "Controllers/DeviceController.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "manager/panels/PanelController.h"
class DeviceControllerKZR;

// Makes the panel with an identifier for a drive; null for a panel this build does not have.
using PanelFactory = std::function<std::unique_ptr<PanelController>(const QString& panelId, DeviceControllerKZR* controller)>;

// The manager's controller of one drive: owns the drive's panels.
//
// createPanelsFromFeatures builds them once, from the first features reply: Info; Shortcut with
// "ButtonFeatures"; Eco; the three security variants (hidden) with "LockFeatures",
// "IdentificationFeatures" and "UserFeatures"; Alerts and Emails with "AlertFeatures". A panel
// the factory cannot make is left out. mPanelsToDisplay() is the tab order; at most one security
// panel is in it, always last added (setSecurityPanelWithID). Every change of that list emits
// mPanelsToDisplayChanged(). releasePanels() ends the panels' sheets and takes their forwarders
// out of the client root before deleting them. Main thread only.
class DeviceControllerKZR : public DeviceController {
    Q_OBJECT
    Q_PROPERTY(QList<PanelController*> mPanelsToDisplay READ mPanelsToDisplay NOTIFY mPanelsToDisplayChanged)

public:
    DeviceControllerKZR(const QString& deviceType, const QString& deviceId, PanelFactory factory,
                        QObject* parent = nullptr);
    ~DeviceControllerKZR() override;

    void createPanelsFromFeatures(const QStringList& features) override;
    // Replaces the shown security panel by the available one with panelId (none when there is
    // no such panel).
    void setSecurityPanelWithID(const QString& panelId) override;
    void releasePanels() override;

    // The first available panel with the identifier; null when none.
    PanelController* getPanelWithId(const QString& panelId) const;
    QList<PanelController*> mPanelsToDisplay() const { return mDisplayed; }
    // Every panel made for the drive, the hidden security variants included, in creation order.
    QList<PanelController*> mPanelsAvailable() const;

signals:
    void mPanelsToDisplayChanged();

private:
    void addPanel(const QString& panelId, bool displayed);

    PanelFactory mFactory;
    std::vector<std::unique_ptr<PanelController>> mPanels;
    QList<PanelController*> mDisplayed;
};
