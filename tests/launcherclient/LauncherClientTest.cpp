#include "LauncherFixture.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/ActiveSeatUser.h"
#include "platform/PreferenceDomain.h"
#include "tests/support/Sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

using namespace launcher_fixture;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

class LauncherClient : public LauncherTest {
};
class LauncherRun : public LauncherTest {
};

}  // namespace

TEST_F(LauncherClient, OtherProgramsWriteOneCommandFileAndGetNoReply)
{
    std::vector<std::string> lines { "kept" };
    const mode_t previousMask = umask(0);  // the file's own mode must keep other users out
    SendCommandToLauncher("ExecuteForEvent", { "SN \"1\"", "Event_ButtonClicked", "encrypted", "" }, lines);
    umask(previousMask);
    EXPECT_THAT(lines, ElementsAre("kept"));

    const auto names = launchFolderNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("Launcher\\.[A-Za-z0-9]{6}"))) << names[0];
    const std::string path = launchFolderPath() + "/" + names[0];
    EXPECT_EQ(testing_support::readFile(path), R"(ExecuteForEvent "SN \"1\"" "Event_ButtonClicked" "encrypted" "")");
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_EQ(modeOf(path) & (S_IWGRP | S_IWOTH), 0u) << "nobody else may change a waiting command";
    EXPECT_EQ(modeOf(launchFolderPath()) & 07777, 01777u) << "the folder is left as the installation made it";
}

TEST_F(LauncherClient, ButtonEventsCarryTheDiskNumberOnlyWhenGiven)
{
    SendButtonEventToLauncher("SN1", "Event_ButtonClicked_Long", "notEncrypted");
    SendButtonEventToLauncher("SN2", "Event_ButtonClicked", "encrypted", "4");
    std::vector<std::string> contents;
    for (const std::string& name : launchFolderNames())
        contents.push_back(testing_support::readFile(launchFolderPath() + "/" + name));
    EXPECT_THAT(contents, testing::UnorderedElementsAre(
        R"(ExecuteForEvent "SN1" "Event_ButtonClicked_Long" "notEncrypted")",
        R"(ExecuteForEvent "SN2" "Event_ButtonClicked" "encrypted" "4")"));
}

TEST_F(LauncherClient, NeverOverwritesAnExistingFileOrFollowsALink)
{
    const std::string existing = putInLaunchFolder("Launcher.AAAAAA", "GetActionsList");
    const std::string victim = std::string(getenv("TMPDIR")) + "/victim";
    testing_support::writeFile(victim, "precious");
    std::filesystem::create_symlink(victim, launchFolderPath() + "/Launcher.BBBBBB");

    std::vector<std::string> offered;
    const std::vector<std::string> names { "Launcher.AAAAAA", "Launcher.BBBBBB", "Launcher.CCCCCC" };
    const auto path = writeLauncherCommandFile("Execute \"x\"", [&] {
        offered.push_back(names[offered.size()]);
        return offered.back();
    });

    ASSERT_TRUE(path);
    EXPECT_EQ(*path, launchFolderPath() + "/Launcher.CCCCCC");
    EXPECT_EQ(offered, names);
    EXPECT_EQ(testing_support::readFile(*path), "Execute \"x\"");
    EXPECT_EQ(testing_support::readFile(existing), "GetActionsList");
    EXPECT_EQ(testing_support::readFile(victim), "precious");
}

TEST_F(LauncherClient, RootRemovesItsExpiredCommandFilesWhenItWritesTheNextOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes root's command files";
    const auto expired = std::chrono::system_clock::now() - kRootCommandFileLifetime - std::chrono::minutes(1);
    const auto makeOld = [&](const std::string& path) {
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(expired));
    };
    makeOld(putInLaunchFolder("Launcher.old001", "Execute \"expired\""));
    putInLaunchFolder("Launcher.new001", "Execute \"recent\"");
    // Old files that are not root's alone are never removed by root.
    const std::string others = putInLaunchFolder("Launcher.other1", "Execute \"another user's\"");
    makeOld(others);
    ASSERT_EQ(chown(others.c_str(), 4242, 4242), 0);
    const std::string elsewhere = std::string(getenv("TMPDIR")) + "/root-file";
    testing_support::writeFile(elsewhere, "root's file elsewhere");
    makeOld(elsewhere);
    std::filesystem::create_hard_link(elsewhere, launchFolderPath() + "/Launcher.linked");

    const auto path = writeLauncherCommandFile("Execute \"next\"", [] { return std::string("Launcher.next01"); });

    ASSERT_TRUE(path);
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.linked", "Launcher.new001", "Launcher.next01", "Launcher.other1"));
    EXPECT_EQ(testing_support::readFile(elsewhere), "root's file elsewhere");
}

// A press while a user whose agent never runs (a login screen's session, say) is at the machine:
// the file given to them is root's to expire all the same, and root's next press removes it once
// it is old enough. What that user made there themselves stays.
TEST_F(LauncherClient, RootsNextPressRemovesAnExpiredFileItGaveToAUserWhoseAgentNeverRan)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives its command files away";
    constexpr uid_t kUserAtTheMachine = 4242;
    testing_support::writeFile(platform::seatStatePath(), "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=4242\nUIDS=4242\n");
    SendButtonEventToLauncher("SN-1", "ButtonPressed", "encrypted");
    const std::vector<std::string> given = launchFolderNames();
    ASSERT_EQ(given.size(), 1u);
    const std::string givenPath = launchFolderPath() + "/" + given[0];
    struct stat info {};
    ASSERT_EQ(lstat(givenPath.c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, kUserAtTheMachine);
    const std::string usersOwn = putInLaunchFolder("Launcher.users1", "Execute \"the user's own\"");
    ASSERT_EQ(chown(usersOwn.c_str(), kUserAtTheMachine, kUserAtTheMachine), 0);
    const auto expired = std::chrono::system_clock::now() - kRootCommandFileLifetime - std::chrono::minutes(1);
    for (const std::string& path : { givenPath, usersOwn })
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(expired));

    SendButtonEventToLauncher("SN-1", "ButtonReleased", "encrypted");

    const std::vector<std::string> names = launchFolderNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), given[0]), 0) << "the expired file root gave away is gone";
    EXPECT_EQ(std::count(names.begin(), names.end(), "Launcher.users1"), 1) << "the user's own file stays";
    EXPECT_EQ(names.size(), 2u) << "the next press's file is there";
}

TEST_F(LauncherClient, GivesUpWhenNoNameIsFreeAndLeavesNothingBehind)
{
    putInLaunchFolder("Launcher.AAAAAA", "GetActionsList");
    EXPECT_FALSE(writeLauncherCommandFile("Execute", [] { return std::string("Launcher.AAAAAA"); }));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.AAAAAA"));
}

TEST_F(LauncherClient, CommandIsLostWhenTheFolderCannotBeMade)
{
    // The launch folder and its parent are missing: nothing is created.
    std::filesystem::remove_all(Sandbox::current().root() + "/Library");
    std::vector<std::string> lines;
    SendCommandToLauncher("GetActionsList", {}, lines);
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(launchFolderPath()));
}

TEST_F(LauncherClient, RandomNamesUseLettersAndDigits)
{
    const std::regex form("Launcher\\.[A-Za-z0-9]{6}");
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::regex_match(randomCommandFileName(), form));
}

TEST_F(LauncherClient, FindsTheLauncherPathOfTheUserThenOfAnyUser)
{
    EXPECT_FALSE(findLauncherPath());

    platform::PreferenceDomain anyUser(kManagerBundleIdentifier, platform::PreferenceUser::Any);
    const std::string systemValue = "/Applications/Zerva Drivestead.app/Contents/MacOS/zerva_ea_launcher";
    ASSERT_TRUE(anyUser.setValuePlist(kLauncherPathKey, platform::plistNewString(systemValue).get()));
    EXPECT_EQ(findLauncherPath(), systemValue);

    storeLauncherPath("/home/me/Applications/Zerva Drivestead.app/Contents/MacOS/zerva_ea_launcher");
    EXPECT_EQ(findLauncherPath(), "/home/me/Applications/Zerva Drivestead.app/Contents/MacOS/zerva_ea_launcher");

    storeLauncherPath("");
    EXPECT_EQ(findLauncherPath(), systemValue) << "an empty value counts as none";
}

TEST_F(LauncherRun, PassesTheArgumentVectorAndReadsTheReplyLines)
{
    setLauncherReply("*OK*\ncom.zerva.EventsActions.drivestead\nLockUnlock\n");
    const auto lines = runLauncherForReply(recordingLauncherProgram(), "GetEventAction", { "SN 1", "Event_ButtonClicked_Long", "encrypted" });
    EXPECT_THAT(lines, ElementsAre("*OK*", "com.zerva.EventsActions.drivestead", "LockUnlock"));
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("GetEventAction", "SN 1", "Event_ButtonClicked_Long", "encrypted")));
}

TEST_F(LauncherRun, FailuresGiveNoLines)
{
    EXPECT_THAT(runLauncherForReply("/nonexistent/zerva_ea_launcher", "GetActionsList", {}), IsEmpty());

    setLauncherReply("*OK*\n\xff\xfe\n");
    EXPECT_THAT(runLauncherForReply(recordingLauncherProgram(), "GetActionsList", {}), IsEmpty());
}

TEST_F(LauncherRun, AHungLauncherIsKilledAndGivesNoLines)
{
    setLauncherReply("*OK*\n");
    makeLauncherHang();
    EXPECT_THAT(runLauncherForReply(recordingLauncherProgram(), "GetActionsList", {}, std::chrono::milliseconds(200)), IsEmpty());
}
