// The main window's panel set: tabs, toolbar items and device menu entries per drive, the one
// security tab, the tab index across drives, the lock item, closing, and letting panels go.

#include "ManagerFixture.h"

#include "Controllers/DeviceListModel.h"
#include "Models/Device.h"
#include "manager/MainWindowController.h"
#include "manager/ManagerDeviceList.h"
#include "manager/PanelCatalog.h"
#include "manager/PanelIds.h"
#include "manager/ToolbarItems.h"
#include "manager/panels/InfoPanelController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

using service::DriveFamily;

namespace {

// Runs the manager's main window against a service with chosen drives and reads back what the
// window shows for the selected one. The tests follow one order: start the service, start the
// manager, wait until the drives are published, then select one by its identifier. Selection fills
// the tabs, toolbar and device menu from the panels of that drive's controller, and the helpers
// return each of them as a list to compare. Later steps change the selection, the security panel
// or the drive itself and check that the three views still agree.
const QString kSpace = ToolbarItems::kSpace;

// The toolbar without a drive: five spaces at indexes 0 to 4 and the info item at 5. A drive's
// further items follow it, so the first of them is at index 6.
QStringList defaultToolbar()
{
    return { kSpace, kSpace, kSpace, kSpace, kSpace, ToolbarItems::kInfo };
}

// The info panel built, every other panel a RecordingPanel that counts the window's calls.
std::unique_ptr<PanelController> recordingPanels(const QString& panelId, DeviceControllerKZR* controller)
{
    // The info panel stays the real one, because tests fetch it as an InfoPanelController. Every
    // other identifier gives a RecordingPanel, which is what makes the static_casts in the tests
    // valid.
    if (panelId == PanelIds::kInfo)
        return createBuiltPanel(panelId, controller);
    return std::make_unique<RecordingPanel>(controller, panelId);
}

}  // namespace

class PanelSetTest : public ManagerFixture {};

TEST_F(PanelSetTest, ButtonAndAlertDriveShowsItsFivePanelsInOrder)
{
    startService({ drive(DriveFamily::Enterprise, "41", 4) });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    select("41");

    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID" }));
    EXPECT_EQ(toolbarItems(), defaultToolbar() + QStringList({ ToolbarItems::kShortcut, ToolbarItems::kEco,
                                                               ToolbarItems::kAlert, ToolbarItems::kEmail }));
    EXPECT_EQ(menuEntries(), QStringList({ "Info Ctrl+1 [0]", "Shortcuts Ctrl+2 [1]", "Eco Ctrl+3 [2]",
                                           "Alerts Ctrl+4 [3]", "Emails Ctrl+5 [4]" }));
    // A newly selected drive opens on its first tab, and the selected toolbar item agrees with it.
    EXPECT_EQ(window()->mTabView()->currentIndex(), 0);
    EXPECT_EQ(window()->selectedToolbarItem()->data().toString(), ToolbarItems::kInfo);
}

TEST_F(PanelSetTest, DeviceMenuEntryAndToolbarItemShowTheirPanel)
{
    startService({ drive(DriveFamily::Enterprise, "42", 4) });
    startManager(&recordingPanels);
    ASSERT_TRUE(waitForPublished(1));
    select("42");

    // Menu entries stand in tab order, so entry 3 is Alerts, after Info, Shortcuts and Eco.
    window()->mDeviceMenu()->actions().at(3)->trigger();
    EXPECT_EQ(window()->mTabView()->currentIndex(), 3);
    EXPECT_EQ(window()->selectedToolbarItem()->data().toString(), ToolbarItems::kAlert);

    auto* eco = static_cast<RecordingPanel*>(controller("42")->getPanelWithId(PanelIds::kEco));
    // Toolbar index 7 is the eco item: five spaces (0 to 4), info (5), shortcut (6), eco (7). Its
    // tab index is 2, because the spaces have no tabs.
    window()->mToolBar()->actions().at(7)->trigger();
    EXPECT_EQ(window()->mTabView()->currentIndex(), 2);
    EXPECT_EQ(eco->displayCalls, 1);
    // Alerts and Emails are shown but not refreshed by their items.
    auto* alerts = static_cast<RecordingPanel*>(controller("42")->getPanelWithId(PanelIds::kAlerts));
    EXPECT_EQ(alerts->displayCalls, 0);
}

TEST_F(PanelSetTest, EncryptedDriveShowsExactlyOneSecurityTabLast)
{
    startService({ encryptedDrive("43", 4) });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    DeviceControllerKZR* encrypted = controller("43");
    // The security state is awaited separately from publication, so that it is known before the
    // drive is selected and its tabs are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return encrypted->mDevice()->securityIsEnabled(); }, 15000));
    select("43");
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel", "SecurityEnabledPanel" }));
    // The three ordinary panels and all three security variants exist, although only one of the
    // variants has a tab.
    EXPECT_EQ(encrypted->mPanelsAvailable().size(), 6);

    // Stands on the security tab before it is exchanged. The new variant takes the same last
    // place, so index 3 must remain selected.
    window()->selectTabViewAtIndex(3);
    encrypted->setSecurityPanelWithID(PanelIds::kSecurityDisabled);
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel", "SecurityDisabledPanel" }));
    EXPECT_EQ(window()->mTabView()->currentIndex(), 3);
    // The exchange must replace the toolbar item as well, not add a second one beside it.
    EXPECT_EQ(toolbarItems().count(ToolbarItems::kSecurity), 1);

    encrypted->setSecurityPanelWithID(PanelIds::kSecurityFendraFirstRegistration);
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel" }))
        << "a security panel that was never made removes the shown one and shows none";
}

TEST_F(PanelSetTest, TabIndexIsKeptAcrossDrivesWhileItExists)
{
    startService({ drive(DriveFamily::Enterprise, "44", 4), drive(DriveFamily::Standard, "45", 5),
                   drive(DriveFamily::Usb3, "46", 6) });
    startManager();
    ASSERT_TRUE(waitForPublished(3));
    select("44");
    // Index 2 exists for the drives with five and three tabs, so it survives the change from 44 to
    // 45. Drive 46 has only indexes 0 and 1, and the window then goes back to the first tab, not
    // to the nearest one.
    window()->selectTabViewAtIndex(2);

    select("45");
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel" }));
    EXPECT_EQ(window()->mTabView()->currentIndex(), 2);

    select("46");
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "EcoPanel" }));
    EXPECT_EQ(window()->mTabView()->currentIndex(), 0);
    EXPECT_EQ(window()->selectedToolbarItem()->data().toString(), ToolbarItems::kInfo);
}

TEST_F(PanelSetTest, IndexOutsideThePanelsChangesNothing)
{
    startService({ drive(DriveFamily::Standard, "47", 4) });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    select("47");
    window()->selectTabViewAtIndex(1);

    // The drive has three tabs, so 0 to 2 are valid: -1 lies just below the range, 3 just above it
    // and 99 far outside. Neither the tab nor the toolbar selection may move.
    for (const int index : { -1, 3, 99 }) {
        window()->selectTabViewAtIndex(index);
        EXPECT_EQ(window()->mTabView()->currentIndex(), 1) << index;
        EXPECT_EQ(window()->selectedToolbarItem()->data().toString(), ToolbarItems::kShortcut) << index;
    }
}

TEST_F(PanelSetTest, DeselectingLeavesTheDefaultToolbarNoTabAndOneMenuItem)
{
    startService({ encryptedDrive("48", 4) });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller("48")->mDevice()->securityIsEnabled(); }, 15000));
    select("48");
    // Makes sure the menu had more than the info entry, so that the single entry found below is
    // the result of deselecting.
    ASSERT_GT(menuEntries().size(), 1);

    // Clears the selection in the list itself, as opposed to removing the drive. The controller
    // for drive 48 is not released by the test; the window just stops showing it.
    list()->selectionModel()->clearSelection();
    EXPECT_EQ(window()->mDeviceController(), nullptr);
    EXPECT_EQ(toolbarItems(), defaultToolbar());
    EXPECT_EQ(window()->mTabView()->count(), 0);
    EXPECT_EQ(menuEntries(), QStringList({ "Info Ctrl+1 [0]" }));
}

TEST_F(PanelSetTest, LockItemOnlyForADriveWithSecurityOnAndItAsksTheStatusItem)
{
    // This drive belongs to the encrypted family but gets no lock item below, which shows that the
    // family alone does not decide it.
    service::DriveRecord withoutUsers = drive(DriveFamily::Encrypted, "50", 5);
    startService({ drive(DriveFamily::Standard, "49", 4), withoutUsers, encryptedDrive("51", 6) });
    listenAsStatusItem();
    startManager();
    ASSERT_TRUE(waitForPublished(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller("51")->mDevice()->securityIsEnabled(); }, 15000));

    select("49");
    EXPECT_FALSE(menuEntries().contains("---"));
    select("50");
    EXPECT_FALSE(menuEntries().contains("---"));
    select("51");
    // The lock item comes last, behind a separator. Its brackets are empty where panel entries
    // carry their tab index, since it opens no panel.
    ASSERT_EQ(menuEntries().mid(menuEntries().size() - 2), QStringList({ "---", "Lock device Ctrl+L []" }));

    window()->mDeviceMenu()->actions().last()->trigger();
    // Picks the lock events out of everything the status item has received, so that other events
    // do not disturb the count.
    const auto lockEvents = [this] {
        QList<platform::AppleEvent> found;
        for (const platform::AppleEvent& event : statusItemEvents) {
            if (event.eventClass == "XRsi" && event.eventId == "XRlk")
                found << event;
        }
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockEvents().size() == 1; }, 10000));
    // The event names the drive by its serial number, not by the identifier used for selecting it
    // here.
    EXPECT_EQ(std::get<std::string>(lockEvents().first().parameters.at("XRsn")),
              controller("51")->mDevice()->serial().toStdString());
}

TEST_F(PanelSetTest, ClosingTheWindowQuits)
{
    startService({});
    startManager();
    EXPECT_TRUE(window()->mainWindow()->close());
    // The quit request is counted and does not end the test process, which is why it can be
    // checked after the window has closed.
    EXPECT_EQ(quitCalls, 1);
}

TEST_F(PanelSetTest, DriveListUsesTheDeviceCellAndTheListsSelection)
{
    startService({ drive(DriveFamily::Standard, "52", 4), drive(DriveFamily::Usb3, "53", 5) });
    startManager();
    ASSERT_TRUE(waitForPublished(2));
    QListView* rows = window()->devicesTableComlumn();
    EXPECT_EQ(rows->model()->rowCount(), 2);
    // Changing the view's current row alone is enough to select the drive in the window. Row 1 is
    // the second drive, 53, whose two tabs differ from the three a Standard drive has.
    rows->setCurrentIndex(rows->model()->index(1, 0));
    EXPECT_EQ(window()->mDeviceController(), controller("53"));
    EXPECT_EQ(tabs(), QStringList({ "InfoPanel", "EcoPanel" }));
}

TEST_F(PanelSetTest, DisappearingDriveEndsSheetsAndClearsTheWindow)
{
    startService({ drive(DriveFamily::Standard, "54", 4) });
    startManager(&recordingPanels);
    ASSERT_TRUE(waitForPublished(1));
    select("54");
    // A QPointer becomes null when its object is deleted, so the wait below can tell that the
    // panel is really gone and not merely hidden.
    QPointer<InfoPanelController> info = infoPanel("54");
    auto* eco = static_cast<RecordingPanel*>(controller("54")->getPanelWithId(PanelIds::kEco));
    // Starts at -1 to tell a panel that was never released from one released without its sheets
    // being ended, which would give 0.
    int ecoSheetsEnded = -1;
    // The count is copied out at release, because the panel no longer exists when the check is
    // made. The eco pointer must not be used after the drive is detached.
    eco->whenReleased = [&ecoSheetsEnded](const RecordingPanel& panel) { ecoSheetsEnded = panel.endSheetCalls; };
    ASSERT_TRUE(info);

    ASSERT_EQ(service->control("Control_DetachDrive", { "54" }).at(0), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->availableDevices().isEmpty() && !info; }, 10000));
    EXPECT_EQ(ecoSheetsEnded, 1);
    EXPECT_EQ(window()->mDeviceController(), nullptr);
    EXPECT_EQ(window()->mTabView()->count(), 0);
    EXPECT_EQ(toolbarItems(), defaultToolbar());
}

TEST_F(PanelSetTest, AnswerInFlightNeverReachesAReleasedPanel)
{
    startService({ drive(DriveFamily::Standard, "56", 4) });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    DeviceControllerKZR* drive56 = controller("56");
    QPointer<InfoPanelController> info = infoPanel("56");
    ASSERT_TRUE(info);
    // Waits for the panel's own first size request, so that the delayed one below can be
    // recognised as the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("56", "Command_GetDeviceSize").size() == 1; }, 10000));

    // The size answer is held back by the service while the panels go.
    ASSERT_EQ(service->control("Control_InjectFault", { "56", "delay", "Command_GetDeviceSize", "1", "300" }).at(0), "1");
    // Sends the request whose answer is delayed. The panels are released on the next line without
    // returning to the event loop, so the answer is still outstanding when its receiver goes.
    info->updateCapacityFields();
    drive56->releasePanels();
    // Deletion happens within releasePanels() itself: no events have been processed since the
    // call.
    EXPECT_FALSE(info);
    EXPECT_TRUE(drive56->mPanelsAvailable().isEmpty());

    // The late answer goes out, then a rename broadcast after it: once the drive has re-read its
    // name, the late answer has been handled (dropped) by this process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("56", "Command_GetDeviceSize").size() == 2; }, 10000));
    ASSERT_EQ(service->control("Control_SetValue", { "56", "Name", "After release" }).at(0), "1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return drive56->mDevice()->name() == "After release"; }, 10000));
}
