// The information panel against the device service stand-in: capacities, volume space, renaming,
// the status item's refresh event and the two shortcuts.

#include "ManagerFixture.h"
#include "WindowFocus.h"

#include "Models/Device.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "manager/MainWindowController.h"
#include "manager/PanelIds.h"
#include "manager/panels/InfoPanelController.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdint>
#include <filesystem>

using service::DriveFamily;

// A test usually gets its panel from startWith, changes something through the panel or its
// widgets, and compares the panel's texts with the commands in the service's log or the events the
// status item received. Answers, renames and events arrive through the event loop, so their
// results are polled. Where a test must prove that a command was not sent, it sends a later one
// and waits for that to be carried out first.
class InfoPanelTest : public ManagerFixture {
protected:
    // One published drive (selected) and its info panel with its first capacity answers shown.
    InfoPanelController* startWith(const service::DriveRecord& record)
    {
        startService({ record });
        startManager();
        if (!waitForPublished(1))
            return nullptr;
        select(record.deviceId);
        InfoPanelController* info = infoPanel(record.deviceId);
        // The formatted capacity stays "-" until a size answer has been read, so this wait makes
        // sure that the first answer is in before a test goes on.
        if (!info || !QTest::qWaitFor([&] { return info->formatedCapacityString() != "-"; }, 10000))
            return nullptr;
        return info;
    }

    // Counts the refresh events whose serial parameter names this drive. An event without that
    // parameter is not counted.
    int refreshEventsFor(const std::string& deviceId) const
    {
        int count = 0;
        for (const platform::AppleEvent& event : statusItemEvents) {
            const auto serial = event.parameters.find("XRsn");
            // The iterator is compared with end before it is read, and the resulting true or false
            // adds 1 or 0.
            count += event.eventClass == "XRsi" && event.eventId == "XRrd" && serial != event.parameters.end()
                && std::get<std::string>(serial->second) == deviceId;
        }
        return count;
    }

    // Sends the focus events straight to the field, so no active window is needed. With the mouse
    // as the reason, QLineEdit treats losing the focus as the end of editing. sendEvent delivers
    // before it returns, so the events can live on the stack.
    static void endEditing(QLineEdit* field)
    {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(field, &in);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
};

TEST_F(InfoPanelTest, TwoTerabytesShowInUnitsOfThousandAndOfKibi)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "61", 4));
    ASSERT_NE(info, nullptr);
    // The same size in two units: 2,000,000,000,000 bytes are 2 when divided by 1000 four times
    // and about 1.82 when divided by 1024 four times.
    EXPECT_EQ(info->totalCapacityString(), "2TB *");
    EXPECT_EQ(info->formatedCapacityString(), "1.82TB");
}

TEST_F(InfoPanelTest, SizeAnswersThatReadAsZeroLeaveTheTexts)
{
    // No drive is published, so no real answer can interfere with those handed over below.
    startService({});
    startManager();
    // Built by hand instead of by the manager, and given its panels directly, so the panel's texts
    // are still at their initial values.
    DeviceControllerKZR detached(QStringLiteral("kyroStandard"), QStringLiteral("62"), &everyPanel);
    detached.createPanelsFromFeatures({});
    auto* info = qobject_cast<InfoPanelController*>(detached.getPanelWithId(PanelIds::kInfo));
    ASSERT_NE(info, nullptr);
    // Zero, nothing, text and a negative number are all read as no size, and the placeholders
    // stay.
    for (const char* answer : { "0", "", "abc", "-5" }) {
        info->Command_GetDeviceSize_Result({ QString::fromLatin1(answer) });
        EXPECT_EQ(info->totalCapacityString(), "- *") << answer;
        EXPECT_EQ(info->formatedCapacityString(), "-") << answer;
    }
    // A reply without any element must be handled as well, since there is no first one to read.
    info->Command_GetDeviceSize_Result({});
    EXPECT_EQ(info->totalCapacityString(), "- *");
    // Beyond 32 bits is read whole.
    info->Command_GetDeviceSize_Result({ QStringLiteral("4294967296") });
    // 4294967296 is 2 to the power of 32 and would become 0 in 32 bits, leaving the placeholders.
    // By thousands it is about 4.29, shown without decimals as 4; by 1024 it is exactly 4.
    EXPECT_EQ(info->totalCapacityString(), "4GB *");
    EXPECT_EQ(info->formatedCapacityString(), "4GB");
}

TEST_F(InfoPanelTest, NameFieldNeverHoldsAForbiddenCharacterOrASeventeenthOne)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "63", 4));
    ASSERT_NE(info, nullptr);
    QLineEdit* field = info->deviceNameField();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("ab#c@d*"));
    // The three forbidden characters are dropped one by one as they are typed, and the letters
    // around them stay.
    EXPECT_EQ(field->text(), "abcd");
    // Thirteen more letters after the four would make 17, so the last one, "q", is not taken.
    QTest::keyClicks(field, QStringLiteral("efghijklmnopq"));
    EXPECT_EQ(field->text(), "abcdefghijklmnop");
    EXPECT_EQ(field->text().size(), 16);
}

TEST_F(InfoPanelTest, LeavingTheFieldUnchangedStillRenamesWithTheBusyIndicator)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "64", 4));
    ASSERT_NE(info, nullptr);
    const QString name = controller("64")->mDevice()->name();
    EXPECT_EQ(info->deviceNameField()->text(), name);

    bool sawWaiting = false;
    QObject::connect(info, &InfoPanelController::isWaitingForChangeNameResultChanged, [&] {
        // Once true it stays true, so the flag records that the waiting state was announced even
        // if it has ended since.
        sawWaiting = sawWaiting || info->isWaitingForChangeNameResult();
    });
    endEditing(info->deviceNameField());
    EXPECT_TRUE(sawWaiting);
    // Still waiting, because the answer needs the event loop, which has not run since the editing
    // ended.
    EXPECT_TRUE(info->isWaitingForChangeNameResult());
    // isHidden reads the widget's own flag, so the check does not depend on whether the
    // surrounding window or tab is visible.
    EXPECT_FALSE(info->changeNamePI()->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->isWaitingForChangeNameResult(); }, 10000));
    EXPECT_TRUE(info->changeNamePI()->isHidden());
    // The unchanged name is sent as it is; the panel does not compare it with the old one first.
    EXPECT_EQ(commandArguments("64", "Command_SetDeviceName"), std::vector<std::string>({ name.toStdString() }));

    // Return ends the editing too, with the new text; the drive's name follows the service.
    QTest::keyClicks(info->deviceNameField(), QStringLiteral("X"));
    QTest::keyClick(info->deviceNameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("64", "Command_SetDeviceName").size() == 2; }, 10000));
    EXPECT_EQ(commandArguments("64", "Command_SetDeviceName").back(), (name + "X").toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller("64")->mDevice()->name() == name + "X"; }, 10000));
}

TEST_F(InfoPanelTest, LeavingTheWindowOrOpeningAMenuEndsNoEditingTabAndReturnDo)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "67", 4));
    ASSERT_NE(info, nullptr);
    const QString name = controller("67")->mDevice()->name();
    QLineEdit* field = info->deviceNameField();
    // Real focus is needed here, unlike in endEditing, because Qt's own reason for the focus
    // change is what decides.
    ASSERT_TRUE(focusIn(field));
    QTest::keyClicks(field, QStringLiteral("X"));

    // Another application's window becomes active, then a menu opens over the manager's window.
    QWidget other;
    ASSERT_TRUE(activate(&other));
    // The field did lose its focus, so the missing rename below is due to the reason for the loss
    // and not to the focus having stayed.
    EXPECT_FALSE(field->hasFocus());
    ASSERT_TRUE(focusIn(field));
    QMenu menu(field->window());
    menu.addAction(QStringLiteral("Item"));
    // A popup takes the focus for a reason of its own, which QLineEdit does not treat as the end
    // of editing either.
    menu.popup(field->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 5000));
    menu.close();
    // A round trip: a rename sent before it would have been carried out before it.
    const size_t sizeReads = commandArguments("67", "Command_GetDeviceSize").size();
    info->updateCapacityFields();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("67", "Command_GetDeviceSize").size() > sizeReads; }, 10000));
    EXPECT_TRUE(commandArguments("67", "Command_SetDeviceName").empty());
    EXPECT_FALSE(info->isWaitingForChangeNameResult());

    // Tab moves the focus to the next widget of the window: the editing ends with the text.
    ASSERT_TRUE(focusIn(field));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("67", "Command_SetDeviceName").size() == 1; }, 10000));
    // The "X" typed before the interruptions is still in the field and is sent now, so leaving the
    // window did not lose the text.
    EXPECT_EQ(commandArguments("67", "Command_SetDeviceName").back(), (name + "X").toStdString());
    EXPECT_FALSE(field->hasFocus());
    // Return ends it too, once.
    ASSERT_TRUE(focusIn(field));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("67", "Command_SetDeviceName").size() == 2; }, 10000));
    info->updateCapacityFields();
    // A second round trip, one read beyond the first. A repeated rename caused by Return would
    // have been carried out by then and would raise the count checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("67", "Command_GetDeviceSize").size() > sizeReads + 1; }, 10000));
    EXPECT_EQ(commandArguments("67", "Command_SetDeviceName").size(), 2u);
}

TEST_F(InfoPanelTest, FreeAndUsedSpaceSumEveryMountedVolumeOfTheDisk)
{
    service::DriveRecord record = drive(DriveFamily::Standard, "65", 3);
    // Two volumes on one disk, so a panel that counted just the first would not match the sums
    // below.
    record.volumes = { "First 65", "Second 65" };
    InfoPanelController* info = startWith(record);
    ASSERT_NE(info, nullptr);
    // The test looks up the mount points from the disk's name and then adds up their space
    // independently of the panel.
    const std::vector<std::string> volumes = ZVMountPointsFromBSDName("disk3");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->freeCapacityString() != "-"; }, 10000));
    // Free space moves on a busy machine: recount until the panel and this count agree.
    const auto agrees = [&] {
        std::uint64_t freeBytes = 0, totalBytes = 0;
        for (const std::string& volume : volumes) {
            freeBytes += ZVFreeBytesForVolume(volume);
            totalBytes += ZVTotalBytesForVolume(volume);
        }
        info->updateCapacityFieldsWithDiskNumber(3);
        // The values are unsigned, so a free count above the total would wrap to a huge number;
        // used space is taken as 0 then.
        const std::uint64_t usedBytes = totalBytes > freeBytes ? totalBytes - freeBytes : 0;
        // Requiring some free space keeps a failed count of 0 on both sides from passing as
        // agreement.
        return freeBytes > 0 && info->freeCapacityString() == ZVReadableSizeWithOptions(freeBytes, 1024, 2, true)
            && info->usedCapacityString() == ZVReadableSizeWithOptions(usedBytes, 1024, 2, true);
    };
    EXPECT_TRUE(QTest::qWaitFor(agrees, 10000)) << info->freeCapacityString().toStdString();
}

TEST_F(InfoPanelTest, WithoutMountedVolumesFreeAndUsedKeepTheirTexts)
{
    service::DriveRecord record = drive(DriveFamily::Standard, "66", 5);
    // Without volumes there is nothing mounted on disk 5 to add up.
    record.volumes = {};
    InfoPanelController* info = startWith(record);
    ASSERT_NE(info, nullptr);
    // A text that the panel would not produce itself, so finding it unchanged proves that the
    // field was not written again.
    info->setFreeCapacityString(QStringLiteral("earlier"));
    info->updateCapacityFieldsWithDiskNumber(5);
    EXPECT_EQ(info->freeCapacityString(), "earlier");
    EXPECT_EQ(info->usedCapacityString(), "-");
}

TEST_F(InfoPanelTest, EveryRefreshSendsOneRefreshEventAndAMountRefreshes)
{
    startService({ drive(DriveFamily::Standard, "67", 4) });
    // Listening starts before the manager, so the refresh event of the panel's first reading is
    // not missed and the count can start at 1.
    listenAsStatusItem();
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    InfoPanelController* info = infoPanel("67");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshEventsFor("67") == 1; }, 10000));

    info->updateCapacityFields();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshEventsFor("67") == 2; }, 10000));
    info->updateCapacityFields();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshEventsFor("67") == 3; }, 10000));
    EXPECT_EQ(refreshEventsFor("67"), 3);

    // A volume mounted anywhere makes the panel read its capacities again.
    const std::string mountPoint = Sandbox::current().root() + "/Volumes/Elsewhere";
    // The folder has to exist before the mount table names it as a mount point.
    std::filesystem::create_directories(mountPoint);
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk9s1", mountPoint }));
    // The new volume is on disk9 while the drive is on disk4, so the refresh does not depend on
    // whose volume was mounted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshEventsFor("67") == 4; }, 10000));
    // The first reading, the two requested ones and the one after the mount: four size commands
    // for four events.
    EXPECT_EQ(commandArguments("67", "Command_GetDeviceSize").size(), 4u);
    platform::MountTable::removeVolumesOfDisk("disk9");
}

TEST_F(InfoPanelTest, EncryptionShortcutShowsTheSecurityTabWhereverItIs)
{
    service::DriveRecord record = encryptedDrive("68", 4);
    // Adds the alert tabs ahead of the security tab, which moves that tab to index 5. A fixed
    // index in the shortcut would open the wrong one.
    record.features.push_back("AlertFeatures");
    startService({ record });
    startManager();
    ASSERT_TRUE(waitForPublished(1));
    // Which security tab is shown depends on the drive's state, so the list of tabs is compared
    // after that state has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller("68")->mDevice()->securityIsEnabled(); }, 15000));
    select("68");
    ASSERT_EQ(tabs(), QStringList({ "InfoPanel", "ShortcutPanel", "EcoPanel", "AlertsPanel", "EmailAlertsPanelID",
                                    "SecurityEnabledPanel" }));
    InfoPanelController* info = infoPanel("68");
    EXPECT_TRUE(info->view()->findChild<QPushButton*>("encryptionButton")->isEnabled());
    info->openEncrytpion();
    EXPECT_EQ(window()->mTabView()->currentIndex(), 5);
}

TEST_F(InfoPanelTest, EncryptionShortcutIsOffWithoutASecurityPanel)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "69", 4));
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->view()->findChild<QPushButton*>("encryptionButton")->isEnabled());
    // Another tab is selected first, so that the unchanged index afterwards means the shortcut
    // left the selection alone.
    window()->selectTabViewAtIndex(1);
    info->openEncrytpion();
    EXPECT_EQ(window()->mTabView()->currentIndex(), 1);
}

TEST_F(InfoPanelTest, DiskToolShortcutStartsTheDesktopsDiskTool)
{
    InfoPanelController* info = startWith(drive(DriveFamily::Standard, "70", 4));
    ASSERT_NE(info, nullptr);
    // Without the tool nothing happens.
    info->clickReformat();

    const std::string marker = Sandbox::current().folder() + "/disks-started";
    testing_support::writeFile(platform::systemPath("/usr/bin/gnome-disks"),
                               "#!/bin/sh\necho \"$#\" > '" + marker + "'\n", 0755);
    // Pressed through the button this time, which also covers the connection between the button
    // and the panel's action.
    info->view()->findChild<QPushButton*>("diskUtilityButton")->click();
    // "0" means that the tool was started without arguments, so no particular disk is passed to
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing_support::readFile(marker) == "0\n"; }, 10000));
}
