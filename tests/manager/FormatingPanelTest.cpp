// The formatting panel against the device service stand-in and the diskutil stand-in: the
// command chains of enabling and disabling, the layouts, the failures, the disk claims and the
// end of a run.

#include "ManagerFixture.h"

#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "Models/User.h"
#include "RecordingAlertPresenter.h"
#include "manager/PanelIds.h"
#include "manager/panels/FormatingPanelController.h"
#include "manager/partitioner/ToolWorkers.h"
#include "platform/DeviceRegistry.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "platform/qt/DiskArbitrationSession.h"
#include "service/TestControl.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "tests/support/Sandbox.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

using service::DriveFamily;
using Arguments = std::vector<std::string>;

namespace {

// The file system argument that stands before each volume name and size in the expected
// partitionDisk calls.
const std::string kHfs = "Journaled HFS+";

// Only the formatting panel is real: the events and commands seen are its own.
std::unique_ptr<PanelController> formatingOnly(const QString& panelId, DeviceControllerKZR* controller)
{
    // The factory given to the manager. Other panels become recording ones, which keeps their
    // commands and refresh events out of the counts made here.
    if (panelId == PanelIds::kSecurityFormating)
        return std::make_unique<FormatingPanelController>(controller);
    return std::make_unique<RecordingPanel>(controller, panelId);
}

}  // namespace

class FormatingPanelTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        root = platform::systemRoot();
        ASSERT_TRUE(diskutil_standin::install(root));
    }

    // The drive published and its formatting panel; null when it does not come.
    FormatingPanelController* startWith(const service::DriveRecord& record)
    {
        startService({ record });
        startManager(&formatingOnly);
        listenAsStatusItem();
        if (!waitForPublished(1))
            return nullptr;
        drive = controller(record.deviceId);
        // The drive can be published before its panels are created, so the panel is waited for
        // separately.
        if (!QTest::qWaitFor([&] { return drive->getPanelWithId(PanelIds::kSecurityFormating) != nullptr; }, 10000))
            return nullptr;
        device = drive->mDevice();
        // The cast gives null for a device without encryption support; the drives used in these
        // tests are of the encrypted family.
        encrypted = qobject_cast<EncryptionCapableDevice*>(device);
        return qobject_cast<FormatingPanelController*>(drive->getPanelWithId(PanelIds::kSecurityFormating));
    }

    // A drive without users starts with its security off, which is the starting point for
    // enabling. Its name holds a space on purpose: the volume label expected later is "MyDrive".
    static service::DriveRecord driveWithoutUsers(const std::string& deviceId, int disk)
    {
        service::DriveRecord record = ManagerFixture::drive(DriveFamily::Encrypted, deviceId, disk);
        record.name = "My Drive";
        record.volumes = { "Old" };
        record.size = 4000000000LL;
        return record;
    }

    // Starts a run as the security panels do and waits for its end.
    bool runToTheEnd(FormatingPanelController* panel, User* admin)
    {
        // The administrator has to be set before the run begins, since the first command is built
        // from it.
        panel->setMNewAdmin(admin);
        drive->setSecurityPanelWithID(PanelIds::kSecurityFormating);
        panel->beginFormatingProcess();
        // False means that the run was still going after 20 seconds.
        return QTest::qWaitFor([&] { return !panel->isRunning(); }, 20000);
    }

    // The drive's commands that the service carried out, by name, in order.
    std::vector<std::string> commandNames(const std::string& deviceId) const
    {
        std::vector<std::string> names;
        std::istringstream lines(service->log());
        // The colon belongs to the marker, so looking for drive 3 does not match the lines of
        // drive 31.
        const std::string marker = "drive " + deviceId + ": ";
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(marker);
            // The search starts at the marker, so an earlier bracket is skipped. When the marker
            // is missing, searching from npos gives npos again.
            const auto bracket = line.find(" [", at);
            // The two npos checks come first because they keep the compare within the line. A line
            // holding "drive 31: Command_AddUser [" gives "Command_AddUser"; other entries about
            // the drive are passed over.
            if (at != std::string::npos && bracket != std::string::npos && line.compare(at + marker.size(), 8, "Command_") == 0)
                names.push_back(line.substr(at + marker.size(), bracket - at - marker.size()));
        }
        return names;
    }

    // The formatting run's commands, from the first one named first on (the drive's own
    // re-reads of users and lock state left out).
    std::vector<std::string> commandsFrom(const std::string& deviceId, const std::string& first) const
    {
        std::vector<std::string> all = commandNames(deviceId);
        // These re-reads come at moments the run does not decide, so leaving them in would make
        // the expected order unstable.
        std::erase_if(all, [](const std::string& name) { return name == "Command_GetUsers" || name == "Command_GetLockStatus"; });
        // When the first command is not in the log, the result is empty, so callers that take its
        // last element rely on the run having begun.
        const auto start = std::find(all.begin(), all.end(), first);
        return std::vector<std::string>(start, all.end());
    }

    int refreshEvents() const
    {
        // Counts the refresh events that reached the status item, whichever drive they name; a
        // test here has a single drive.
        return static_cast<int>(std::count_if(statusItemEvents.begin(), statusItemEvents.end(),
            [](const platform::AppleEvent& event) { return event.eventClass == "XRsi" && event.eventId == "XRrd"; }));
    }

    // The id of the first security panel among the displayed ones, or an empty string when none is
    // shown.
    QString shownSecurityPanel() const
    {
        for (PanelController* panel : drive->mPanelsToDisplay()) {
            if (PanelIds::isSecurityPanel(panel->mPanelId()))
                return panel->mPanelId();
        }
        return {};
    }

    // One list of arguments per call, starting with the verb, in the order the calls were made.
    std::vector<Arguments> toolCalls() const { return diskutil_standin::recordedCalls(root); }

    // A diskutil that hangs in verb until it is killed, after writing its process id; every other
    // verb succeeds at once.
    void installDiskutilHangingIn(const std::string& verb) const
    {
        testing_support::writeFile(root + "/usr/sbin/diskutil", "#!/bin/sh\nif [ \"$1\" = " + verb + " ]; then echo $$ > '"
            + hangingToolPidPath() + "'; exec sleep 100000; fi\nexit 0\n", 0755);
    }
    std::string hangingToolPidPath() const { return root + "/hanging-diskutil.pid"; }
    // The hanging tool's process id; 0 before it started.
    pid_t hangingTool() const { return pid_t(std::atoi(testing_support::readFile(hangingToolPidPath()).c_str())); }
    static bool isRunning(pid_t process) { return testing_support::isProcessAlive(process); }

    void TearDown() override
    {
        // Tools are stopped before the base class tears down, so a hanging one does not outlive
        // its test.
        ToolWorkers::shared().stopAll();
        ManagerFixture::TearDown();
    }

    CaseSandbox caseSandbox;  // first: made before and removed after everything of the case
    RecordingAlertPresenter alerts;
    std::string root;
    // These three are set by startWith and are null until then. They point to objects the
    // manager's side holds, so they must not be used once the drive has been detached.
    DeviceControllerKZR* drive = nullptr;
    Device* device = nullptr;
    // The same object as device, seen through its encryption interface.
    EncryptionCapableDevice* encrypted = nullptr;
};

TEST_F(FormatingPanelTest, EnablingAddsTheAdministratorUnlocksPartitionsAndMounts)
{
    FormatingPanelController* panel = startWith(driveWithoutUsers("31", 3));
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(encrypted->securityIsEnabled());
    // The spy needs a QObject, so the device is cast to one at run time and the signal is named as
    // text.
    QSignalSpy formating(dynamic_cast<QObject*>(encrypted), SIGNAL(isFormatingChanged()));

    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));

    // The order matters: the administrator must exist before the drive is unlocked, and the disk
    // number, size and capabilities are read before the disk is partitioned.
    EXPECT_EQ(commandsFrom("31", "Command_AddUser"), Arguments({ "Command_AddUser", "Command_Unlock", "Command_GetDiskNumber",
        "Command_GetDeviceSize", "Command_GetCapabilities" }));
    // The log shows a placeholder for each secret, so the test checks the position of the
    // passwords but not their text.
    EXPECT_EQ(commandArguments("31", "Command_AddUser"), Arguments({ "lea, <secret>, 1, 0, <secret>" }));
    EXPECT_EQ(commandArguments("31", "Command_Unlock"), Arguments({ "1, <secret>" }));
    // One more than the 5 of 7 reached when disabling, which matches the additional unlock
    // command. In both cases the bar ends below its maximum.
    EXPECT_EQ(panel->progressBar()->value(), 6);
    EXPECT_EQ(panel->progressBar()->maximum(), 8);
    // Disk number 3 becomes "disk3", the space in "My Drive" is dropped, and the single volume is
    // given as "0b".
    EXPECT_EQ(toolCalls(), std::vector<Arguments>({ { "partitionDisk", "disk3", "GPTFormat", kHfs, "MyDrive", "0b" }, { "mountDisk", "disk3" } }));
    EXPECT_EQ(platform::MountTable::mountedVolumes(), std::vector<platform::MountedVolume>({ { "disk3s1", root + "/Volumes/MyDrive" } }));
    EXPECT_TRUE(alerts.alerts.isEmpty());

    // The end: flag set then cleared, status item told, the panel that fits the drive shown.
    EXPECT_EQ(formating.count(), 2);
    EXPECT_FALSE(encrypted->isFormating());
    // The event travels to the status item on its own, so it may arrive after the run has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshEvents() == 1; }, 10000));
    // The enabled state can also change after the end of the run, and the panel shown depends on
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return encrypted->securityIsEnabled(); }, 10000));
    EXPECT_EQ(shownSecurityPanel(), PanelIds::kSecurityEnabled);
    EXPECT_EQ(device->BSDName(), "disk3");
    // After enabling, the administrator stays with the panel but without the password. Disabling
    // leaves no administrator at all.
    ASSERT_NE(panel->mNewAdmin(), nullptr);
    EXPECT_FALSE(panel->mNewAdmin()->hasPassword());
}

TEST_F(FormatingPanelTest, DisablingSendsTheCheckedAdministratorsIdAndShowsTheDisabledPanel)
{
    service::DriveRecord record = driveWithoutUsers("32", 4);
    // The administrator has id 4 but stands at index 1, so the 4 sent below proves that the id is
    // used and not the position in the list.
    record.users = { { 1, "ann", "Ann-Pass-1", false }, { 4, "bob", "Bob-Pass-1", true } };
    FormatingPanelController* panel = startWith(record);
    ASSERT_NE(panel, nullptr);
    // The users are read from the drive after it is published, so the list is not complete at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return encrypted->countUsers() == 2; }, 10000));
    User* bob = encrypted->getUserAtIndex(1);
    ASSERT_EQ(bob->mName(), "bob");
    // The command takes the password from the user object, so it is filled in before the run, as
    // if just entered.
    bob->setMPassword("Bob-Pass-1");

    ASSERT_TRUE(runToTheEnd(panel, bob));

    // Disabling needs no unlock: the disk number is asked for straight after the first command.
    EXPECT_EQ(commandsFrom("32", "Command_DisableEncryption"), Arguments({ "Command_DisableEncryption", "Command_GetDiskNumber",
        "Command_GetDeviceSize", "Command_GetCapabilities" }));
    EXPECT_EQ(commandArguments("32", "Command_DisableEncryption"), Arguments({ "4, <secret>" }));
    EXPECT_EQ(panel->progressBar()->value(), 5);
    EXPECT_EQ(panel->progressBar()->maximum(), 7);
    EXPECT_EQ(panel->mNewAdmin(), nullptr);
    EXPECT_FALSE(encrypted->securityIsEnabled());
    EXPECT_EQ(shownSecurityPanel(), PanelIds::kSecurityDisabled);
    EXPECT_EQ(toolCalls().front(), Arguments({ "partitionDisk", "disk4", "GPTFormat", kHfs, "MyDrive", "0b" }));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(FormatingPanelTest, DiskNumberZeroEndsTheRunWithTheErrorShown)
{
    // A disk number of 0 means that the drive's disk is unknown.
    FormatingPanelController* panel = startWith(driveWithoutUsers("33", 0));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    // The chain stops here; neither the size nor the capabilities are requested.
    EXPECT_EQ(commandsFrom("33", "Command_AddUser").back(), "Command_GetDiskNumber");
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Formatting Failed");
    EXPECT_EQ(alerts.alerts[0].informativeText, "The drive's disk could not be found.");
    EXPECT_FALSE(encrypted->isFormating());
    // No tool may run in this case, because a name built from 0 would be "disk0", a real disk on
    // most machines.
    EXPECT_TRUE(toolCalls().empty());
}

TEST_F(FormatingPanelTest, DualModeOnDiskTwelveGivesTwoVolumesFromTheSectorCounts)
{
    service::DriveRecord record = driveWithoutUsers("34", 12);
    // The second element, "11", selects two volumes. The fifth and seventh are sector counts: 1000
    // and 2000 times 512 bytes give 512000 and 1024000.
    record.capabilities = { "v1", "11", "x", "y", "1000", "z", "2000" };
    FormatingPanelController* panel = startWith(record);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    // The labels get the suffixes 0 and 1, while the partitions that are mounted count from s1 and
    // s2. A two-digit disk number also shows that the name is not cut to one digit.
    EXPECT_EQ(toolCalls(), std::vector<Arguments>({ { "partitionDisk", "disk12", "GPTFormat", kHfs, "MyDrive0", "512000b", kHfs,
                                "MyDrive1", "1024000b" }, { "mountDisk", "disk12" } }));
    EXPECT_EQ(platform::MountTable::mountedVolumes(), std::vector<platform::MountedVolume>({
        { "disk12s1", root + "/Volumes/MyDrive0" }, { "disk12s2", root + "/Volumes/MyDrive1" } }));
}

TEST_F(FormatingPanelTest, AShortModeReplyGivesOneVolume)
{
    service::DriveRecord record = driveWithoutUsers("35", 5);
    // There is no second element to hold the mode, so the run falls back to one volume instead of
    // failing.
    record.capabilities = { "v1" };
    FormatingPanelController* panel = startWith(record);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    EXPECT_EQ(toolCalls().front(), Arguments({ "partitionDisk", "disk5", "GPTFormat", kHfs, "MyDrive", "0b" }));
}

TEST(FormatingLayout, OnlyAFullDualModeReplyGivesTwoVolumes)
{
    using Sizes = std::vector<std::uint64_t>;
    // Seven elements are the shortest reply that holds both counts. An empty result stands for one
    // volume, so the refusals below do not stop a formatting run.
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a", "11", "b", "c", "1000", "d", "2000" }), Sizes({ 512000, 1024000 }));
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a", "5" }), Sizes()) << "another mode";
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a" }), Sizes()) << "one element";
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({}), Sizes()) << "empty";
    // The mode fits but the second count is missing, so the first one is not used alone.
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a", "11", "b", "c", "1000" }), Sizes()) << "dual mode, short";
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a", "11", "b", "c", "x", "d", "2000" }), Sizes()) << "no count";
    // The count is a valid 64-bit number, but 512 times as many bytes does not fit, so the reply
    // is refused instead of wrapping to a small size.
    EXPECT_EQ(FormatingPanelController::dualVolumeSizes({ "a", "11", "b", "c", "1", "d", "9223372036854775807" }), Sizes())
        << "overflow";
}

TEST_F(FormatingPanelTest, AFailedPartitioningShowsItsAlertStillMountsAndEnds)
{
    // Written before the drive appears, so the first partitionDisk call already fails.
    ASSERT_TRUE(diskutil_standin::writeFixture(root, false, { { "partitionDisk", "", 1 } }));
    FormatingPanelController* panel = startWith(driveWithoutUsers("36", 6));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Formatting Failed");
    EXPECT_EQ(alerts.alerts[0].informativeText,
        "Please try to format using disk utility. If the problem persists, change the connection type and try again.");
    // The mount is still attempted after the failure, and the bar reaches the same 6 as in a
    // successful run.
    EXPECT_EQ(toolCalls().back(), Arguments({ "mountDisk", "disk6" }));
    EXPECT_EQ(panel->progressBar()->value(), 6);
    EXPECT_FALSE(encrypted->isFormating());
}

TEST_F(FormatingPanelTest, OnlyTheDrivesOwnWholeDiskIsClaimedAndARunEndsOnce)
{
    // The registry's tree stands, root's, before the panel's disk session starts watching it.
    ASSERT_TRUE(platform::RegistryEntry::write("/usb", "IOUSBDevice", nullptr));
    FormatingPanelController* panel = startWith(driveWithoutUsers("37", 3));
    ASSERT_NE(panel, nullptr);
    // Dropping this answer holds the run at its last question: the disk's name is known, but no
    // disk tool has started yet.
    ASSERT_EQ(service->control("Control_InjectFault", { "37", "drop", "Command_GetCapabilities", "1", "0" }).at(0), "1");
    QSignalSpy ended(panel, &FormatingPanelController::formatingEnded);
    panel->setMNewAdmin(new User("lea", "Lea-Pass-1", true));
    panel->beginFormatingProcess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("37", "Command_GetCapabilities").size() == 1; }, 10000));
    ASSERT_EQ(device->BSDName(), "disk3");

    // The drive's disk comes back without a readable volume, beside another drive's disk.
    platform::MountTable::removeVolumesOfDisk("disk3");
    // A foreign disk and a partition of the drive's own disk are offered along with the whole
    // disk, so a comparison by prefix or a missing comparison would show up as an extra claim.
    for (const char* disk : { "disk4", "disk3s2", "disk3" }) {
        const platform::PlistPtr media = platform::plistNewDictionary();
        platform::plistDictSet(media.get(), "BSD Name", platform::plistNewString(disk));
        ASSERT_TRUE(platform::RegistryEntry::write(std::string("/usb/") + disk, "IOMedia", media.get()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->mySession()->claimedDisks().isEmpty(); }, 10000));
    EXPECT_EQ(panel->mySession()->claimedDisks(), QStringList({ "disk3" }));

    // The second call finds the run already over, so formatingEnded must not be emitted again.
    panel->simulateEnd();
    panel->simulateEnd();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(encrypted->isFormating());
    // The end of the run also takes the disk session out of service, so later disks are no longer
    // looked at.
    EXPECT_FALSE(panel->mySession()->isRegistered());

    // A second run registers its forwarder under the same name again.
    panel->setMNewAdmin(new User("max", "Max-Pass-1", true));
    panel->beginFormatingProcess();
    // The name can be registered again because the first run gave it up when it ended.
    EXPECT_EQ(panel->forwarderName(), FormatingPanelController::kForwarderName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isRunning(); }, 20000));
}

TEST_F(FormatingPanelTest, NothingIsClaimedWhileTheDiskNumberIsUnknown)
{
    FormatingPanelController* panel = startWith(driveWithoutUsers("38", 0));
    ASSERT_NE(panel, nullptr);
    // The run stalls before the disk number is asked for, so the device still has no disk name.
    ASSERT_EQ(service->control("Control_InjectFault", { "38", "drop", "Command_Unlock", "1", "0" }).at(0), "1");
    panel->setMNewAdmin(new User("lea", "Lea-Pass-1", true));
    panel->beginFormatingProcess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("38", "Command_Unlock").size() == 1; }, 10000));
    ASSERT_TRUE(device->BSDName().isEmpty());
    // Reported to the session directly. With an empty name on the device there is nothing to
    // compare with, and that must not count as a match.
    panel->mySession()->diskAppeared("disk9");
    EXPECT_TRUE(panel->mySession()->claimedDisks().isEmpty());
    // Ends the stalled run, which would otherwise still be waiting for its answer at teardown.
    panel->simulateEnd();
}

// Kills a process unless disarmed within the limit: a test that would otherwise hang on it fails.
class ToolWatchdog {
public:
    // The thread waits for the flag or the limit, whichever comes first. It tests the flag before
    // sleeping and after each wake-up, so disarming early or waking without cause does not kill
    // the process.
    ToolWatchdog(pid_t process, std::chrono::seconds limit)
        : mThread([this, process, limit] {
            std::unique_lock lock(mMutex);
            if (!mDisarmedChanged.wait_for(lock, limit, [this] { return mDisarmed; }))
                kill(process, SIGKILL);
        })
    {
    }
    // Disarming first lets the join return promptly instead of after the whole limit. The join is
    // required, because destroying a std::thread that is still joinable terminates the program.
    ~ToolWatchdog()
    {
        disarm();
        mThread.join();
    }

    void disarm()
    {
        {
            // The flag changes under the mutex, so the change cannot slip in between the waiting
            // thread's test and its sleep, where the notification would be lost. Calling this more
            // than once does no harm.
            const std::lock_guard lock(mMutex);
            mDisarmed = true;
        }
        mDisarmedChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDisarmedChanged;
    bool mDisarmed = false;
    std::thread mThread;  // last: starts once the members it waits on exist
};

TEST_F(FormatingPanelTest, ADriveGoingAwayWhileTheToolHangsLeavesTheEventLoopRunningAndTheToolEndsWithTheApplication)
{
    FormatingPanelController* panel = startWith(driveWithoutUsers("40", 3));
    ASSERT_NE(panel, nullptr);
    installDiskutilHangingIn("partitionDisk");
    panel->setMNewAdmin(new User("lea", "Lea-Pass-1", true));
    drive->setSecurityPanelWithID(PanelIds::kSecurityFormating);
    panel->beginFormatingProcess();
    // The process id appears in the file once the script runs, so this also waits for the tool to
    // start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isRunning(hangingTool()); }, 20000));
    // Kept in a variable so that the later checks follow this very process.
    const pid_t tool = hangingTool();

    // The drive goes while its disk is partitioned. A timer armed then must fire while the tool
    // still hangs; should the event loop be held up instead, a watchdog ends the tool so that the
    // test fails rather than hangs.
    bool fired = false;
    bool toolRanWhenFired = false;
    // The watchdog's 30 seconds are shorter than the 40 seconds waited below, so a blocked event
    // loop is freed before the wait gives up.
    ToolWatchdog watchdog(tool, std::chrono::seconds(30));
    QTimer::singleShot(100, [&] {
        // Taken inside the timer, because by the time the wait returns the watchdog could have
        // ended the tool.
        toolRanWhenFired = isRunning(tool);
        fired = true;
        watchdog.disarm();
    });
    // Turns null when the panel is destroyed, so the test can watch for that without touching the
    // raw pointer.
    QPointer<FormatingPanelController> released(panel);
    ASSERT_EQ(service->control(service::kControlDetachDrive, { "40" }).at(0), "1");
    const bool went = QTest::qWaitFor([&] { return released.isNull() && fired; }, 40000);
    watchdog.disarm();
    ASSERT_TRUE(went);
    EXPECT_TRUE(toolRanWhenFired) << "the event loop waited for the disk tool";

    // The worker ends with the application: the tool is killed and its result dropped.
    EXPECT_EQ(ToolWorkers::shared().running(), 1);
    ToolWorkers::shared().stopAll();
    EXPECT_EQ(ToolWorkers::shared().running(), 0);
    EXPECT_FALSE(isRunning(tool));
    // Delivers whatever the worker may have posted on its way out, so a late result that still
    // raised an alert would be caught by the next check.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

// One tool step that hangs, with the alert text and the progress value expected when its time runs
// out.
struct HangingStep {
    const char* verb;
    const char* informativeText;
    int progress;
};

// GoogleTest finds this function through the type's namespace and uses it to name the row in
// failure messages, where it would otherwise print raw bytes.
void PrintTo(const HangingStep& row, std::ostream* out) { *out << row.verb; }

// The base fixture is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class FormatingToolTimeTest : public FormatingPanelTest, public testing::WithParamInterface<HangingStep> {};

TEST_P(FormatingToolTimeTest, AToolThatRunsOutOfTimeEndsTheRunOnceWithTheAlertNamingItsStep)
{
    FormatingPanelController* panel = startWith(driveWithoutUsers("41", 3));
    ASSERT_NE(panel, nullptr);
    // Verbs other than the chosen one succeed at once, so in the mount case the run gets past
    // partitioning.
    installDiskutilHangingIn(GetParam().verb);
    QSignalSpy ended(panel, &FormatingPanelController::formatingEnded);
    const std::chrono::milliseconds shortTime(300);
    const bool partitioningHangs = std::string(GetParam().verb) == "partitionDisk";
    // Partitioning's limit comes first, mounting's second. The hanging step gets 300 ms and the
    // other a minute, so an expired limit can only belong to the step under test.
    panel->setToolTimeLimits(partitioningHangs ? shortTime : std::chrono::minutes(1), partitioningHangs ? std::chrono::minutes(1) : shortTime);

    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    // The run may end before its worker has finished. Waiting for the worker and then delivering
    // its events shows that a late result neither ends the run twice nor adds an alert.
    ASSERT_TRUE(QTest::qWaitFor([] { return ToolWorkers::shared().running() == 0; }, 10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Formatting Failed");
    EXPECT_EQ(alerts.alerts[0].informativeText, GetParam().informativeText);
    // The bar stops at the step that hung: 5 when partitioning, 6 when mounting.
    EXPECT_EQ(panel->progressBar()->value(), GetParam().progress);
    EXPECT_FALSE(encrypted->isFormating());
    // Running out of time also kills the tool and does not just stop waiting for it.
    EXPECT_FALSE(isRunning(hangingTool()));
}

// The last argument names the two cases after their verbs; GoogleTest needs such names to be
// unique and free of special characters.
INSTANTIATE_TEST_SUITE_P(Steps, FormatingToolTimeTest,
    testing::Values(
        HangingStep { "partitionDisk", "Partitioning the drive did not finish in time. Please disconnect and reconnect it, then try again.", 5 },
        HangingStep { "mountDisk", "Mounting the drive's volumes did not finish in time. Please disconnect and reconnect it, then try again.", 6 }),
    [](const testing::TestParamInfo<HangingStep>& info) { return std::string(info.param.verb); });

TEST_F(FormatingPanelTest, ADroppedAnswerEndsTheRunWithTheTimeOutError)
{
    FormatingPanelController* panel = startWith(driveWithoutUsers("39", 3));
    ASSERT_NE(panel, nullptr);
    // The size is read before the layout is settled, so losing this answer ends the run ahead of
    // partitioning.
    ASSERT_EQ(service->control("Control_InjectFault", { "39", "drop", "Command_GetDeviceSize", "1", "0" }).at(0), "1");
    // Set before the run starts, so the missing answer is noticed after 300 ms.
    panel->setAnswerTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(runToTheEnd(panel, new User("lea", "Lea-Pass-1", true)));
    ASSERT_EQ(alerts.alerts.size(), 1);
    // The text in brackets is the step being waited for, which tells this time-out from one at
    // another command.
    EXPECT_EQ(alerts.alerts[0].informativeText,
        "The drive did not answer (Getting device size...). Please disconnect and reconnect it, then try again.");
    EXPECT_FALSE(encrypted->isFormating());
    EXPECT_TRUE(toolCalls().empty());
}
