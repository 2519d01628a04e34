#pragma once

#include "PanelController.h"

#include <QPointer>

#include <memory>

class ItemCollectionView;
class QLabel;
class USB3Entreprise;

namespace Ui {
class AlertsView;
}

// The alerts panel of a drive with "AlertFeatures": its temperature and fan alert states (text
// and colour through the registry's transformers), whether its alerts are on, its disk slots, and
// one RAIDStatusItem per RAID volume, each with its disks. Everything follows the drive's
// observable keys; the panel never sends a command. Main thread only.
class AlertsPanelController : public PanelController {
    Q_OBJECT
public:
    explicit AlertsPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~AlertsPanelController() override;

    // One item per RAID volume of the drive.
    ItemCollectionView* hddStatusesCV() const;
    QLabel* temperatureStatus() const;
    QLabel* fanStatus() const;

private:
    void showRAIDs();
    void showSlots();
    void showAlerts();

    std::unique_ptr<Ui::AlertsView> mUi;
    QPointer<USB3Entreprise> mDrive;
};
