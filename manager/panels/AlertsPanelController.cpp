/*
 * Fills an alerts view from a USB3Entreprise drive and redraws parts of it as the drive changes.
 * The constructor builds the widgets, connects the drive's change signals to three show methods,
 * then runs each once for the first display. Each show method reads the drive afresh, so no drive
 * state is cached here beyond the guarded pointer mDrive. A controller whose device is another
 * model leaves mDrive null, and the labels then keep the texts of the form.
 */
#include "AlertsPanelController.h"

#include "ui_AlertsView.h"

#include "Controllers/DeviceController.h"
#include "Models/USB3Entreprise.h"
#include "manager/PanelIds.h"
#include "manager/views/ItemCollectionView.h"
#include "manager/views/RAIDStatusItem.h"
#include "manager/views/ValueTransformers.h"

#include <QColor>

namespace {

// The named transformer turns the status into text, while the colour comes from one shared
// transformer, so temperature and fan use the same colour scale. A result that holds no colour
// gives an invalid QColor, whose name is black.
void showStatus(QLabel* label, int status, const QString& textTransformer)
{
    label->setText(ValueTransformers::transform(textTransformer, status).toString());
    const QColor colour = ValueTransformers::transform(QStringLiteral("AlertStatusColorValueTransformer"), status).value<QColor>();
    label->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(colour.name()));
}

}  // namespace

AlertsPanelController::AlertsPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kAlerts, parent)
    , mUi(std::make_unique<Ui::AlertsView>())
    , mDrive(controller ? qobject_cast<USB3Entreprise*>(controller->mDevice()) : nullptr)
{
    mUi->setupUi(view());
    mUi->hddStatusesCV->setItemFactory([](const QVariant& volume) { return new RAIDStatusItem(qvariant_cast<RAIDInfo*>(volume)); });
    if (mDrive) {
        connect(mDrive, &USB3Entreprise::raidsChanged, this, &AlertsPanelController::showRAIDs);
        // Looping over the signal pointers compiles only while these signals share one signature;
        // one with a different parameter list needs its own connect.
        for (auto changed : { &USB3Entreprise::hddSlotsCountChanged, &USB3Entreprise::usedHDDSlotsCountChanged, &USB3Entreprise::raidCountChanged })
            connect(mDrive, changed, this, &AlertsPanelController::showSlots);
        for (auto changed : { &USB3Entreprise::temperatureAlertStatusChanged, &USB3Entreprise::fanAlertStatusChanged, &USB3Entreprise::alertsEnabledChanged })
            connect(mDrive, changed, this, &AlertsPanelController::showAlerts);
    }
    // The signals report later changes only, so values the drive already holds must be drawn here.
    showRAIDs();
    showSlots();
    showAlerts();
}

// Defined here, where Ui::AlertsView is complete, because unique_ptr needs the full type to delete
// it.
AlertsPanelController::~AlertsPanelController() = default;

ItemCollectionView* AlertsPanelController::hddStatusesCV() const { return mUi->hddStatusesCV; }
QLabel* AlertsPanelController::temperatureStatus() const { return mUi->temperatureStatus; }
QLabel* AlertsPanelController::fanStatus() const { return mUi->fanStatus; }

void AlertsPanelController::showRAIDs()
{
    // mDrive turns null by itself when the drive is destroyed.
    if (!view() || !mDrive)
        return;
    QVariantList volumes;
    for (RAIDInfo* volume : mDrive->raids())
        volumes << QVariant::fromValue(volume);
    // The list is handed over whole, so a removed volume disappears without being tracked.
    mUi->hddStatusesCV->setContent(volumes);
}

void AlertsPanelController::showSlots()
{
    if (!view() || !mDrive)
        return;
    mUi->slotsSummary->setText(tr("RAID volumes: %1    Disk slots in use: %2 of %3")
                                   .arg(mDrive->raidCount())
                                   .arg(mDrive->usedHDDSlotsCount())
                                   .arg(mDrive->hddSlotsCount()));
}

void AlertsPanelController::showAlerts()
{
    if (!view() || !mDrive)
        return;
    showStatus(mUi->temperatureStatus, mDrive->temperatureAlertStatus(), QStringLiteral("TemperatureAlertStatusValueTransformer"));
    showStatus(mUi->fanStatus, mDrive->fanAlertStatus(), QStringLiteral("FanAlertStatusValueTransformer"));
    mUi->alertsState->setText(mDrive->alertsEnabled() ? tr("On") : tr("Off"));
}
