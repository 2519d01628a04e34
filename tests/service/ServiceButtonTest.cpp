// Button presses of the device service, over the real transport, down to the launcher's
// command files and through the launch agent to a stand-in launcher.
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "launcher/mac/LauncherClient.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "service/DriveRecord.h"
#include "service/TestControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace service;
using testing::ElementsAre;
using testing::IsEmpty;
using Strings = std::vector<std::string>;

namespace fs = std::filesystem;

namespace {

std::string tmpFolder()
{
    const char* tmp = getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

// The entry names of a folder, sorted; empty when it cannot be listed.
Strings namesIn(const std::string& folder)
{
    Strings names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The drives of the tests: an encrypted drive (users, locked), a standard drive, a button drive
// without a disk, a drive without a button, a drive whose button is switched off, a drive that
// lists the click only, and a drive whose serial number holds a blank, quotes and a backslash.
std::string buttonScenario()
{
    DriveRecord encrypted = makeDrive(DriveFamily::Encrypted, "7", 3);
    encrypted.users = { { 1, "alice", "Alice-Secret-1", true } };
    encrypted.locked = true;
    DriveRecord noDisk = makeDrive(DriveFamily::Usb3WithButton, "9", 0);
    DriveRecord switchedOff = makeDrive(DriveFamily::Usb3ComboButton, "11", 6);
    switchedOff.buttonEnabled = false;
    DriveRecord clickOnly = makeDrive(DriveFamily::Standard, "12", 7);
    clickOnly.events = { "Event_ButtonClicked" };
    DriveRecord tricky = makeDrive(DriveFamily::Enterprise, "13", 8);
    tricky.serial = "SN \"13\" \\ $(x)";
    return ServiceProcess::writeScenario({ encrypted, makeDrive(DriveFamily::Standard, "8", 4), noDisk,
        makeDrive(DriveFamily::Usb3, "10", 5), switchedOff, clickOnly, tricky });
}

class ServiceButton : public testing::Test {
protected:
    void SetUp() override
    {
        mService = std::make_unique<ServiceProcess>(buttonScenario());
        ASSERT_TRUE(mService->start()) << mService->log();
    }
    // The launch folder, as the installation leaves it.
    static void installLaunchFolder()
    {
        fs::create_directories(launchFolderPath());
        fs::permissions(launchFolderPath(), static_cast<fs::perms>(kLaunchFolderMode));
    }
    Strings press(const std::string& deviceId, const std::string& kind)
    {
        return mService->control(kControlPressButton, { deviceId, kind });
    }

    std::unique_ptr<ServiceProcess> mService;
};

}  // namespace

TEST_F(ServiceButton, APressBecomesOneCommandFileInTheLaunchFolder)
{
    installLaunchFolder();
    struct Case {
        const char* deviceId;
        const char* kind;
        const char* commandLine;
    };
    const Case cases[] = {
        { "7", "click", R"(ExecuteForEvent "ZV000007" "Event_ButtonClicked" "encrypted" "3")" },
        { "7", "long", R"(ExecuteForEvent "ZV000007" "Event_ButtonClicked_Long" "encrypted" "3")" },
        { "8", "long", R"(ExecuteForEvent "ZV000008" "Event_ButtonClicked_Long" "notEncrypted" "4")" },
        { "9", "click", R"(ExecuteForEvent "ZV000009" "Event_ButtonClicked" "notEncrypted")" },
        { "12", "click", R"(ExecuteForEvent "ZV000012" "Event_ButtonClicked" "notEncrypted" "7")" },
        { "13", "click", R"c(ExecuteForEvent "SN \"13\" \\ $(x)" "Event_ButtonClicked" "notEncrypted" "8")c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deviceId) + " " + c.kind);
        EXPECT_THAT(press(c.deviceId, c.kind), ElementsAre("1"));
        const Strings names = namesIn(launchFolderPath());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_THAT(names[0], testing::MatchesRegex("Launcher\\.[A-Za-z0-9]{6}"));
        const std::string path = launchFolderPath() + "/" + names[0];
        EXPECT_EQ(testing_support::readFile(path), c.commandLine);
        fs::remove(path);
    }
}

TEST_F(ServiceButton, RefusesWhatNoDriveCouldPressAndWritesNothing)
{
    installLaunchFolder();
    const Strings cases[] = {
        { "7" },                  // no press named
        { "99", "click" },        // no such drive
        { "7", "double" },        // no such press
        { "7", "" },
        { "10", "click" },        // a drive without a button
        { "10", "long" },
        { "11", "click" },        // button switched off
        { "12", "long" },         // the drive lists no long click
    };
    for (const Strings& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Strings reply = mService->control(kControlPressButton, arguments);
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(reply[0], "0");
        EXPECT_FALSE(reply[1].empty());
    }
    EXPECT_THAT(namesIn(launchFolderPath()), IsEmpty());
}

TEST_F(ServiceButton, APressThatCannotBeWrittenIsRefused)
{
    // No launch folder: the press is lost, and the answer says so.
    const Strings reply = press("8", "click");
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], "0");
    EXPECT_FALSE(fs::exists(launchFolderPath()));
}

TEST_F(ServiceButton, TheLaunchAgentRunsTheLauncherWithThePressedEvent)
{
    installLaunchFolder();
    // The manager's application with the recording stand-in as its launcher.
    const std::string bundle = platform::systemPath("/Applications/Zerva Drivestead.app");
    testing_support::writeFile(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>com.zerva.drivestead</string>"
        "</dict></plist>\n");
    const std::string launcher = bundle + "/Contents/MacOS/" + kLauncherExecutableName;
    fs::create_directories(fs::path(launcher).parent_path());
    fs::copy_file(testing_support::buildFolder() + "/tests/launcherclient/recording_launcher", launcher);

    ASSERT_THAT(press("13", "long"), ElementsAre("1"));
    const auto agent = platform::runTool(
        testing_support::buildFolder() + "/common/launcher/launcher-agent/zerva_ea_launcher_agent", {},
        platform::ToolErrors::Discarded);
    EXPECT_EQ(agent.status, 0);

    // The stand-in wrote each run's arguments, each ended by a NUL byte, into a file of its own.
    const std::string calls = tmpFolder() + "/launcher-calls";
    const Strings runs = namesIn(calls);
    ASSERT_EQ(runs.size(), 1u);
    using namespace std::string_literals;
    EXPECT_EQ(testing_support::readFile(calls + "/" + runs[0]),
        "ExecuteForEvent\0SN \"13\" \\ $(x)\0Event_ButtonClicked_Long\0notEncrypted\0" "8\0"s);
    EXPECT_THAT(namesIn(launchFolderPath()), IsEmpty());
}
