/*
 * Composes paths inside the test bundle and prepares the sandbox for a shortcut test: the launcher
 * path that is stored, the manager's link in the applications folder, and a clean start borrowed
 * from the launcher tests.
 */
#include "ShortcutFixture.h"

#include "platform/SystemRoot.h"
#include "tests/launcherclient/LauncherFixture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace shortcut_fixture {

std::string testBundle()
{
    return SHORTCUT_TEST_BUNDLE;
}

std::string bundledLauncher()
{
    return testBundle() + "/Contents/MacOS/zerva_ea_launcher";
}

std::string bundledSwitchLockTool()
{
    return testBundle() + "/Contents/Resources/Actions/LockFeatures/zerva_ea_action_switchlock";
}

void useRealLauncher()
{
    launcher_fixture::storeLauncherPath(bundledLauncher());
}

void useRecordingLauncher()
{
    launcher_fixture::storeLauncherPath(launcher_fixture::recordingLauncherProgram());
}

void registerManagerApplication()
{
    const fs::path link = platform::systemPath("/Applications/Zerva Drivestead.app");
    fs::create_directories(link.parent_path());
    // Throws if the link already exists, so a second registration needs resetSandbox() in between.
    fs::create_directory_symlink(testBundle(), link);
}

void resetSandbox()
{
    // The launcher client tests' own clean start, reused.
    struct Cleaner : launcher_fixture::LauncherTest {
        using LauncherTest::SetUp;
        // GoogleTest leaves TestBody pure virtual; without a body the struct couldn't be created
        // here.
        void TestBody() override { }
    } cleaner;
    cleaner.SetUp();
}

}  // namespace shortcut_fixture
