#include "LauncherFixture.h"
#include "launcher/mac/CommandFileRecord.h"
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
#include <cstdio>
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

namespace {

// For its life, root's record of command files reads the time from this clock, which shows the
// real time less back: what root writes meanwhile is that much older.
class RecordClockBack {
public:
    explicit RecordClockBack(std::chrono::system_clock::duration back)
    {
        CommandFileRecord::useClock([back] { return std::chrono::system_clock::now() - back; });
    }
    ~RecordClockBack() { CommandFileRecord::useClock(nullptr); }
    RecordClockBack(const RecordClockBack&) = delete;
    RecordClockBack& operator=(const RecordClockBack&) = delete;
};

const std::chrono::minutes kExpiredAge = std::chrono::duration_cast<std::chrono::minutes>(kRootCommandFileLifetime) + std::chrono::minutes(1);

// Root writes a command file under name.
std::string writeNamed(const std::string& name, const std::string& command)
{
    const auto path = writeLauncherCommandFile(command, [name] { return name; });
    EXPECT_TRUE(path) << name;
    return path.value_or(std::string());
}

}  // namespace

// The file is named before it is recorded, but no agent can read it until then: an agent would
// take a readable file of root's that root's record does not name yet for its own user's. It is
// looked at while it is being recorded (the record reads its clock then).
TEST_F(LauncherClient, NoAgentCanReadTheFileUntilItIsRecorded)
{
    const RecordClockBack restoreClock(std::chrono::seconds(0));
    std::vector<std::string> whileRecorded;
    CommandFileRecord::useClock([&] {
        for (const std::string& name : launchFolderNames()) {
            char line[64];
            snprintf(line, sizeof line, "%s %04o", name.c_str(), static_cast<unsigned>(modeOf(launchFolderPath() + "/" + name) & 07777));
            whileRecorded.push_back(line);
        }
        return std::chrono::system_clock::now();
    });
    const auto path = writeLauncherCommandFile("Execute \"x\"", [] { return std::string("Launcher.ABCDEF"); });
    CommandFileRecord::useClock(nullptr);

    ASSERT_TRUE(path);
    EXPECT_THAT(whileRecorded, testing::AllOf(testing::Not(IsEmpty()), testing::Each("Launcher.ABCDEF 0000")));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(*path) & 07777, 0644u & ~mask) << "open to every agent once recorded";
    const auto recorded = CommandFileRecord::read(geteuid() == 0 ? CommandFileRecord::rootRecordPath() : CommandFileRecord::userRecordPath(), geteuid());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, "Launcher.ABCDEF");
}

TEST_F(LauncherClient, RootRemovesItsExpiredCommandFilesWhenItWritesTheNextOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes root's command files";
    // A file of root's with a second name elsewhere is never removed by root: the other name may
    // be another user's link.
    const std::string elsewhere = std::string(getenv("TMPDIR")) + "/second-name";
    {
        const RecordClockBack writtenLongAgo(kExpiredAge);
        writeNamed("Launcher.old001", "Execute \"expired\"");
        std::filesystem::create_hard_link(writeNamed("Launcher.linked", "Execute \"expired, with a second name\""), elsewhere);
    }
    writeNamed("Launcher.new001", "Execute \"recent\"");
    // Nor is another user's old file.
    const std::string others = plantInLaunchFolder("Launcher.other1", "Execute \"another user's\"", 4242);
    std::filesystem::last_write_time(others, std::chrono::file_clock::now() - kExpiredAge);

    const auto path = writeLauncherCommandFile("Execute \"next\"", [] { return std::string("Launcher.next01"); });

    ASSERT_TRUE(path);
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.linked", "Launcher.new001", "Launcher.next01", "Launcher.other1"));
    EXPECT_EQ(testing_support::readFile(elsewhere), "Execute \"expired, with a second name\"");
}

// A press while a user whose agent never runs (a login screen's session, say) is at the machine:
// the file given to them is root's to expire all the same, and root's next press removes it once
// it is old enough, also when that press comes from another process (a restarted service): root's
// record is on disk. What that user made there themselves stays.
TEST_F(LauncherClient, RootsNextPressRemovesAnExpiredFileItGaveToAUserWhoseAgentNeverRan)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives its command files away";
    constexpr uid_t kUserAtTheMachine = 4242;
    testing_support::writeFile(platform::seatStatePath(), "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=4242\nUIDS=4242\n");
    {
        const RecordClockBack pressedLongAgo(kExpiredAge);
        SendButtonEventToLauncher("SN-1", "ButtonPressed", "encrypted");
    }
    const std::vector<std::string> given = launchFolderNames();
    ASSERT_EQ(given.size(), 1u);
    const std::string givenPath = launchFolderPath() + "/" + given[0];
    struct stat info {};
    ASSERT_EQ(lstat(givenPath.c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, kUserAtTheMachine);
    const std::string usersOwn = plantInLaunchFolder("Launcher.users1", "Execute \"the user's own\"", kUserAtTheMachine);
    std::filesystem::last_write_time(usersOwn, std::chrono::file_clock::now() - kExpiredAge);

    // The next press, from a process of its own.
    ASSERT_EQ(run(probeProgram(), { "ExecuteForEvent", "SN-1", "ButtonReleased", "encrypted" }).status, 0);

    const std::vector<std::string> names = launchFolderNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), given[0]), 0) << "the expired file root gave away is gone";
    EXPECT_EQ(std::count(names.begin(), names.end(), "Launcher.users1"), 1) << "the user's own file stays";
    EXPECT_EQ(names.size(), 2u) << "the next press's file is there";
}

// Root removes only the files it recorded, each while its name still holds the very file written:
// neither another user's old file, nor one that came under a recorded name after root's file
// went, however old, nor any file the record does not name.
TEST_F(LauncherClient, RootExpiresJustTheFilesItWrote)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes root's command files";
    std::string replaced;
    {
        const RecordClockBack writtenLongAgo(kExpiredAge);
        writeNamed("Launcher.mine01", "Execute \"root's, expired\"");
        replaced = writeNamed("Launcher.taken1", "Execute \"root's, run and removed\"");
    }
    // Root's file went (its agent ran it), and another file came under its name: one of a member of
    // root's group, and one of root's itself, which root did not record.
    ASSERT_EQ(unlink(replaced.c_str()), 0);
    testing_support::writeFile(replaced, "Execute \"came later\"");
    ASSERT_EQ(chown(replaced.c_str(), 4242, 0), 0);
    const std::string unrecorded = launchFolderPath() + "/Launcher.root02";
    testing_support::writeFile(unrecorded, "Execute \"root's, not recorded\"");
    const std::string others = plantInLaunchFolder("Launcher.other1", "Execute \"another user's\"", 4242);
    for (const std::string& path : { replaced, unrecorded, others })
        std::filesystem::last_write_time(path, std::chrono::file_clock::now() - kExpiredAge);

    writeNamed("Launcher.next01", "Execute \"next\"");

    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.next01", "Launcher.other1", "Launcher.root02", "Launcher.taken1"));
    EXPECT_EQ(testing_support::readFile(replaced), "Execute \"came later\"");
}

// Root's record keeps its bound: beyond it the oldest files go first, young as they are, so root
// never loses sight of a file it wrote.
TEST_F(LauncherClient, RootsRecordKeepsItsBoundAndTheOldestFilesGoFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes root's command files";
    for (std::size_t index = 0; index <= kMaximumRecordedCommandFiles; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "Launcher.%06zu", index);
        ASSERT_FALSE(writeNamed(name, "Execute").empty());
    }
    const std::vector<std::string> names = launchFolderNames();
    EXPECT_EQ(names.size(), kMaximumRecordedCommandFiles);
    EXPECT_EQ(names.front(), "Launcher.000001") << "the oldest went";
    EXPECT_EQ(CommandFileRecord::read(CommandFileRecord::rootRecordPath(), 0).size(), kMaximumRecordedCommandFiles);
}

TEST_F(LauncherClient, GivesUpWhenNoNameIsFreeAndLeavesNothingBehind)
{
    putInLaunchFolder("Launcher.AAAAAA", "GetActionsList");
    EXPECT_FALSE(writeLauncherCommandFile("Execute", [] { return std::string("Launcher.AAAAAA"); }));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.AAAAAA"));
}

// A file whose record cannot be kept is not left behind, since the agents could not tell whose it
// is, and the caller hears that nothing was sent.
TEST_F(LauncherClient, AFileThatCannotBeRecordedIsNotLeftBehind)
{
    const std::string record = geteuid() == 0 ? CommandFileRecord::rootRecordPath() : CommandFileRecord::userRecordPath();
    // Root's record lies in a folder of root's under /var/lib, a user's in their home: a file
    // stands where the folder that holds the record must be made.
    const std::filesystem::path blocked = std::filesystem::path(record).parent_path().parent_path();
    std::filesystem::create_directories(blocked.parent_path());
    std::filesystem::remove_all(blocked);
    testing_support::writeFile(blocked.string(), "in the way");

    EXPECT_FALSE(writeLauncherCommandFile("Execute \"lost\""));
    EXPECT_THAT(launchFolderNames(), IsEmpty());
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
