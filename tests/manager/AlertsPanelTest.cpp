// The alerts panel against the device service stand-in, on the demo's enterprise drive (two RAID
// volumes, the second synchronizing a disk, a raised RAID alert): the volumes and disks with their
// texts and colours, the temperature and fan states, and how they follow the drive.

#include "ManagerFixture.h"

#include "manager/panels/AlertsPanelController.h"
#include "manager/views/AlertValueTransformers.h"
#include "DemoScenario.h"
#include "manager/views/ItemCollectionView.h"
#include "manager/PanelIds.h"
#include "manager/views/RAIDDiskStatusItem.h"
#include "manager/views/RAIDStatusItem.h"
#include "Models/USB3Entreprise.h"

#include <QLabel>
#include <QTest>

namespace {

// The same id publishes the drive, selects it, finds its controller and addresses it in the
// control commands.
const std::string kDrive = "1008";

}  // namespace

// Brings the panel up through the real path of service, manager and selection, and reaches its
// items by position. The item helpers take indexes from 0, while the titles and disk texts count
// from 1.
class AlertsPanelTest : public ManagerFixture {
protected:
    // The demo's enterprise drive published, its two volumes and their disks shown.
    AlertsPanelController* startWithDemoDrive()
    {
        startService({ demoDrive(kDrive) });
        startManager();
        // Selecting needs a controller for the drive, so the drive has to be published first.
        if (!waitForPublished(1))
            return nullptr;
        select(kDrive);
        auto* panel = qobject_cast<AlertsPanelController*>(controller(kDrive)->getPanelWithId(PanelIds::kAlerts));
        // The panel fills in as replies arrive, so its existence is not enough. The second disk of
        // the second volume serves as the sign that the statuses are in; after ten seconds without
        // it the result is null, and the tests assert on that.
        if (!panel || !QTest::qWaitFor([&] { return diskStatus(panel, 1, 1) == "Synchronizing"; }, 10000))
            return nullptr;
        return panel;
    }

    USB3Entreprise* drive() const { return qobject_cast<USB3Entreprise*>(controller(kDrive)->mDevice()); }

    static RAIDStatusItem* volumeItem(AlertsPanelController* panel, int volume)
    {
        return qobject_cast<RAIDStatusItem*>(panel->hddStatusesCV()->itemAt(volume));
    }

    static RAIDDiskStatusItem* diskItem(AlertsPanelController* panel, int volume, int disk)
    {
        RAIDStatusItem* item = volumeItem(panel, volume);
        // A volume that has no item yet gives null instead of being followed to its disks.
        return item ? qobject_cast<RAIDDiskStatusItem*>(item->disksView()->itemAt(disk)) : nullptr;
    }

    static QString diskStatus(AlertsPanelController* panel, int volume, int disk)
    {
        RAIDDiskStatusItem* item = diskItem(panel, volume, disk);
        // Answers an empty text for a missing item, so the waiting conditions can ask for a disk
        // before the panel has built it.
        return item ? item->statusText() : QString();
    }

    // The label's colour is not read back from painted pixels: the tests look for the colour's
    // "#rrggbb" name in the style sheet.
    static QString colourOf(QLabel* label) { return label->styleSheet(); }
};

TEST_F(AlertsPanelTest, ShowsEachVolumeWithItsDisksInTheirColours)
{
    AlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // Asserted rather than expected, as the lines below dereference the items at 0 and 1.
    ASSERT_EQ(panel->hddStatusesCV()->itemCount(), 2);
    EXPECT_EQ(volumeItem(panel, 0)->titleText(), "RAID volume 1");
    EXPECT_EQ(volumeItem(panel, 1)->titleText(), "RAID volume 2");
    ASSERT_EQ(volumeItem(panel, 1)->disksView()->itemCount(), 2);
    EXPECT_EQ(diskItem(panel, 1, 0)->diskText(), "Disk 1");
    EXPECT_EQ(diskItem(panel, 1, 1)->diskText(), "Disk 2");
    EXPECT_EQ(diskItem(panel, 1, 1)->statusColor(), AlertColors::orange());
    EXPECT_EQ(panel->temperatureStatus()->text(), "OK");
    EXPECT_TRUE(colourOf(panel->temperatureStatus()).contains(AlertColors::healthyGreen().name()));
    EXPECT_EQ(panel->fanStatus()->text(), "OK");
}

TEST_F(AlertsPanelTest, TheVolumeItemsFollowTheDrivesVolumeList)
{
    AlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // Volume-count replies, as the drive reads them.
    drive()->Command_GetRAIDCount_Result({ "0", "1" });
    // The second field of the reply is the count. It is checked without waiting, so the items must
    // have followed by the time the call returns.
    EXPECT_EQ(panel->hddStatusesCV()->itemCount(), 1);
    EXPECT_EQ(volumeItem(panel, 0)->titleText(), "RAID volume 1");
    drive()->Command_GetRAIDCount_Result({ "0", "3" });
    // Growing from 1 to 3 tests that items are added again after some were removed, and that the
    // new ones carry on the numbering.
    EXPECT_EQ(panel->hddStatusesCV()->itemCount(), 3);
    EXPECT_EQ(volumeItem(panel, 2)->titleText(), "RAID volume 3");
}

TEST_F(AlertsPanelTest, ABroadcastAlertChangesTheShownState)
{
    AlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // The leading "1" of the answer shows that the service took the change. It does not mean that
    // the panel has it yet, so the state is awaited below.
    ASSERT_EQ(service->control("Control_SetValue", { kDrive, "ActiveAlerts", "0", "1" }).at(0), "1");
    // The broadcast reaches the panel through the event loop, which this wait keeps running; a
    // plain check here would come too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->temperatureStatus()->text() == "Overheating"; }, 10000));
    EXPECT_TRUE(colourOf(panel->temperatureStatus()).contains(AlertColors::red().name()));
    // No second command is sent: the one change to the alerts must show in both the temperature
    // and the fan label.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->fanStatus()->text() == "Fan stopped"; }, 10000));

    // The fields after the name are volume 0, disk 1 and status 12, which matches
    // diskStatus(panel, 0, 1) below and reads as "Failing".
    ASSERT_EQ(service->control("Control_SetValue", { kDrive, "RAIDDiskStatus", "0", "1", "12" }).at(0), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return diskStatus(panel, 0, 1) == "Failing"; }, 10000));
    // Checked with no wait of its own, so the colour has to change together with the text.
    EXPECT_EQ(diskItem(panel, 0, 1)->statusColor(), AlertColors::red());
}
