// The manager's action run by the real launcher: the Apple events that arrive, the manager's
// start, and diskutil's argument vectors.
#include "LauncherWorld.h"

#include "platform/MountTable.h"
#include "platform/ZervaApplications.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace launcher_names;
using Lines = std::vector<std::string>;
using Events = std::vector<platform::AppleEvent>;


class ManagerAction : public ::testing::Test {
protected:
    // Each test gets a new fixture and so a freshly emptied world. The manager has to be installed
    // because execute() runs the launcher from inside its bundle.
    void SetUp() override
    {
        world.installManager();
        world.installStatusItem();
        world.installDiskutil();
    }

    // Puts the verb and the manager's action before the given arguments and requires status 0 with
    // no output, so every test that uses it also checks that the launcher stays silent.
    void execute(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> vector { "Execute", kManagerAction };
        vector.insert(vector.end(), arguments.begin(), arguments.end());
        const LauncherRun run = world.run(vector);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
    }

    LauncherWorld world;
};

TEST_F(ManagerAction, PanelOptionsSendTheTabToTheManagerAndStartItWhenNotRunning)
{
    // ShowAlerts and ShowEncryption both expect tab 3, so the six options cover only five tabs.
    const struct {
        const char* option;
        int tab;
    } cases[] = {
        { "ShowInfo", 0 }, { "ShowShortcuts", 1 }, { "ShowEcoManagement", 2 },
        { "ShowAlerts", 3 }, { "ShowEmails", 4 }, { "ShowEncryption", 3 },
    };
    // Bound before the first run, since an event sent with no socket in place is lost.
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    AppleEventListener statusItem(zerva::kStatusItemBundleIdentifier);
    size_t started = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.option);
        execute({ test.option, "SN 42 'é'" });
        // received() empties the queue, so each round sees only its own event. The blanks, quotes
        // and accented letter in the target must arrive unchanged.
        EXPECT_EQ(manager.received(), Events({ { "KZRc", "Mgui", { { "XRsn", "SN 42 'é'" }, { "tabi", test.tab } } } }));
        // The log keeps growing, so the awaited count rises with each round, from 1 to 6.
        EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName, ++started));
    }
    EXPECT_EQ(statusItem.received(), Events());
    // Counts starts under all names: exactly six means that nothing besides the manager was
    // started.
    EXPECT_EQ(world.settledLaunches().size(), started);
}

TEST_F(ManagerAction, PanelOptionsLeaveARunningManagerAlone)
{
    RunningManagerStandIn running;
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    execute({ "ShowEmails", "D" });
    EXPECT_EQ(manager.received(), Events({ { "KZRc", "Mgui", { { "XRsn", "D" }, { "tabi", 4 } } } }));
    // Waits for detached programs first, so a late start could not slip past this check.
    EXPECT_EQ(world.settledLaunches(), Lines());
}

TEST_F(ManagerAction, WithoutTargetOrWithAnotherOptionTheManagerOpens)
{
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    AppleEventListener statusItem(zerva::kStatusItemBundleIdentifier);
    // Four ways to miss a complete request: a known option without target, no option, an unknown
    // option and an empty one. Each should just open the manager, hence the count of 4 below.
    execute({ "ShowInfo" });
    execute({});
    execute({ "Unheard", "D" });
    execute({ "", "D" });
    EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName, 4));
    EXPECT_EQ(manager.received(), Events());
    EXPECT_EQ(statusItem.received(), Events());
    EXPECT_EQ(world.diskutilCalls(), std::vector<Lines>());
}

TEST_F(ManagerAction, LockUnlockStartsTheManagerAndAsksTheStatusItem)
{
    RunningManagerStandIn running;  // started all the same
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    AppleEventListener statusItem(zerva::kStatusItemBundleIdentifier);
    execute({ "LockUnlock", "0123-ABCD" });
    EXPECT_EQ(statusItem.received(), Events({ { "XRsi", "XRlk", { { "XRsn", "0123-ABCD" } } } }));
    EXPECT_EQ(manager.received(), Events());
    // Unlike the panel options, LockUnlock is expected to start the manager even though one is
    // already running.
    EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName));
}

// No listener is created here, so neither event has a receiver. execute() still demands a silent
// success, and both runs must start the manager.
TEST_F(ManagerAction, EventsToAnApplicationThatDoesNotListenAreLostQuietly)
{
    execute({ "LockUnlock", "D" });
    execute({ "ShowInfo", "D" });
    EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName, 2));
}

TEST_F(ManagerAction, MountUnmountChoosesTheVerbFromTheDisksVolumes)
{
    // "disk30s1" begins with "disk3" but lies on disk 30, so disk 3 still counts as unmounted and
    // the first verb is mountDisk. A plain prefix comparison would choose unmountDisk.
    platform::MountTable::addVolume({ "disk30s1", "/Volumes/Other" });
    execute({ "MountUnmount", "3" });
    platform::MountTable::addVolume({ "disk3s2", "/Volumes/Backup" });
    execute({ "MountUnmount", "3" });
    // A volume directly on the disk, without a slice suffix, must count as well.
    platform::MountTable::addVolume({ "disk5", "/Volumes/Whole" });
    execute({ "MountUnmount", "5" });
    EXPECT_EQ(world.diskutilCalls(), std::vector<Lines>({
                                         { "mountDisk", "disk3" },
                                         { "unmountDisk", "disk3" },
                                         { "unmountDisk", "disk5" },
                                     }));
    EXPECT_EQ(world.settledLaunches(), Lines());
}

TEST_F(ManagerAction, DiskNumberWithBlanksAndShellCharactersStaysOneArgument)
{
    platform::MountTable::addVolume({ "disk1s1", "/" });
    const std::string marker = world.root() + "/ran";
    // If a shell ever interpreted this text, the command after the semicolon would create "ran",
    // the $( ) form "ran2" and the backticks "ran3". The loop at the end looks for these three
    // files.
    const std::string number = "3 ; touch '" + marker + "' $(touch '" + marker + "2') `touch " + marker + "3` | x & y\n\"z\"";
    execute({ "MountUnmount", number });
    EXPECT_EQ(world.diskutilCalls(), std::vector<Lines>({ { "mountDisk", "disk" + number } }));
    for (const char* suffix : { "", "2", "3" })
        EXPECT_FALSE(std::filesystem::exists(marker + suffix)) << suffix;
}

TEST_F(ManagerAction, MissingDiskutilIsNoFailureOfTheLauncher)
{
    const std::vector<platform::MountedVolume> mounted { { "disk2s1", "/Volumes/Data" } };
    platform::MountTable::addVolume(mounted.front());
    // SetUp installed the tool, so it is taken away again for the first run.
    std::filesystem::remove(world.root() + "/usr/sbin/diskutil");
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    AppleEventListener statusItem(zerva::kStatusItemBundleIdentifier);

    const LauncherRun run = world.run({ "Execute", kManagerAction, "MountUnmount", "2" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(platform::MountTable::mountedVolumes(), mounted);
    EXPECT_EQ(world.settledLaunches(), Lines()) << "nothing else is started in its place";
    EXPECT_EQ(manager.received(), Events());
    EXPECT_EQ(statusItem.received(), Events());

    // With the tool back the same run reaches it: only the tool was missing.
    world.installDiskutil();
    execute({ "MountUnmount", "2" });
    // A single entry shows that the run without the tool recorded nothing; the verb is unmountDisk
    // because disk2s1 is mounted.
    EXPECT_EQ(world.diskutilCalls(), std::vector<Lines>({ { "unmountDisk", "disk2" } }));
}

}  // namespace
