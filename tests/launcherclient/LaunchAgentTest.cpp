#include "LauncherFixture.h"
#include "launcher/launcher-agent/LaunchAgent.h"
#include "launcher/mac/CommandFileRecord.h"
#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"
#include "platform/ActiveSeatUser.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TraceLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <sstream>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

using namespace launcher_fixture;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace fs = std::filesystem;

namespace {

class LaunchAgent : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        installManagerApplication();
    }
};

}  // namespace

TEST_F(LaunchAgent, EmptyOrMissingFolderRunsNothing)
{
    fs::remove(launchFolderPath());
    EXPECT_EQ(run(agentProgram()).status, 0) << "no launch folder";
    makeLaunchFolder();
    EXPECT_EQ(run(agentProgram()).status, 0) << "empty launch folder";
    EXPECT_THAT(launcherCalls(), IsEmpty());
}

TEST_F(LaunchAgent, WithoutTheManagerApplicationOrItsLauncherLeavesEveryFile)
{
    putInLaunchFolder("Launcher.abc123", "GetActionsList");
    putInLaunchFolder("stray", "\xff\xfe");

    fs::remove(bundledLauncher(platform::systemPath("/Applications/Zerva Drivestead.app")));
    EXPECT_EQ(run(agentProgram()).status, kManagerApplicationMissing) << "no launcher in the application";
    fs::remove_all(platform::systemPath("/Applications"));
    EXPECT_EQ(run(agentProgram()).status, kManagerApplicationMissing) << "no application";

    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.abc123", "stray"));
    EXPECT_THAT(launcherCalls(), IsEmpty());
}

TEST_F(LaunchAgent, FindsTheManagerInTheUsersApplicationsToo)
{
    const fs::path systemBundle = platform::systemPath("/Applications/Zerva Drivestead.app");
    const fs::path userBundle = Sandbox::current().home() + "/Applications/Zerva Drivestead.app";
    fs::create_directories(userBundle.parent_path());
    fs::rename(systemBundle, userBundle);
    putInLaunchFolder("Launcher.abc123", "GetActionsList");

    EXPECT_EQ(run(agentProgram()).status, 0);
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("GetActionsList")));
}

TEST_F(LaunchAgent, RemovesWithoutRunningWhatIsNoCommand)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        { "Launcher.binary", std::string("bplist00\xd4\x01\x02\x03\x04\x00", 14) },
        { "Launcher.latin1", "ExecuteForEvent \"Gr\xfc\xdf" "e\"" },
        { "Launcher.openQuote", "ExecuteForEvent \"SN1\" \"Event_Butt" },
        { "Launcher.escapedEnd", "Execute \"x\\\"" },
        { "Launcher.empty", "" },
        { "Launcher.blanks", "   " },
    };
    for (const Case& c : cases)
        putInLaunchFolder(c.name, c.content);

    EXPECT_EQ(run(agentProgram()).status, 0);

    EXPECT_THAT(launcherCalls(), IsEmpty());
    EXPECT_THAT(launchFolderNames(), IsEmpty());
}

TEST_F(LaunchAgent, RunsAStrayTextFileAsACommandAndRemovesIt)
{
    putInLaunchFolder(".hidden note", "Remember \"the milk\"");
    EXPECT_EQ(run(agentProgram()).status, 0);
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Remember", "the milk")));
    EXPECT_THAT(launchFolderNames(), IsEmpty());
}

TEST_F(LaunchAgent, LeavesFilesItMayNotRunInPlace)
{
    // A command file of this user outside the folder, reachable through a link.
    const std::string outside = std::string(getenv("TMPDIR")) + "/my-command";
    testing_support::writeFile(outside, "Execute \"by link\"");
    fs::create_directories(launchFolderPath());
    fs::create_symlink(outside, launchFolderPath() + "/Launcher.link01");
    // A second name of that file.
    fs::create_hard_link(outside, launchFolderPath() + "/Launcher.hard01");
    // A file that anyone may change.
    putInLaunchFolder("Launcher.anyone", "Execute \"changed by someone\"", 0666);
    // A pipe, which must not block the agent, and a folder.
    ASSERT_EQ(mkfifo((launchFolderPath() + "/Launcher.fifo01").c_str(), 0644), 0);
    fs::create_directory(launchFolderPath() + "/Launcher.dir001");
    // A file too large to be a command.
    putInLaunchFolder("Launcher.large1", "Execute \"" + std::string(kMaximumCommandFileSize, 'x') + "\"");
    // And one good command, which runs.
    putInLaunchFolder("Launcher.good01", "Execute \"good\"");

    EXPECT_EQ(run(agentProgram()).status, 0);

    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "good")));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.anyone", "Launcher.dir001", "Launcher.fifo01",
        "Launcher.hard01", "Launcher.large1", "Launcher.link01"));
    EXPECT_EQ(testing_support::readFile(outside), "Execute \"by link\"");
}

TEST_F(LaunchAgent, LeavesFilesOfOtherUsersInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string path = putInLaunchFolder("Launcher.other1", "Execute \"someone else's\"");
    ASSERT_EQ(chown(path.c_str(), 54321, 54321), 0);
    putInLaunchFolder("Launcher.mine01", "Execute \"mine\"");

    EXPECT_EQ(run(agentProgram()).status, 0);

    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "mine")));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.other1"));
}

namespace {

using testing_support::linesWith;

// Sets or clears the immutable attribute of the file at path, which keeps even root from removing
// it; false when the file system or the caller's rights do not allow it.
bool setImmutable(const std::string& path, bool immutable)
{
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    int flags = 0;
    bool done = ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(file);
    return done;
}

}  // namespace

// Files another user put in the folder are neither opened nor run, and cost no log line. A file
// that this user recorded and that the agent may not run costs one line per run, with their number.
TEST_F(LaunchAgent, FilesOfAnotherUserAreNeverReadAndThoseLeftAreCountedInOneLinePerRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    constexpr int kFilesOfAnotherUser = 2000;
    for (int index = 0; index < kFilesOfAnotherUser; ++index)
        plantInLaunchFolder("Launcher.o" + std::to_string(index), "Execute \"someone else's\"", testing_support::kThirdUser);
    // Recorded by this user, then given away: left in place, counted.
    const std::string given = putInLaunchFolder("Launcher.given1", "Execute \"given away\"");
    recordInLaunchFolder("Launcher.given1");
    ASSERT_EQ(chown(given.c_str(), testing_support::kThirdUser, testing_support::kThirdUser), 0);
    for (const char* mine : { "Launcher.mine01", "Launcher.mine02" }) {
        putInLaunchFolder(mine, "Execute \"mine\"");
        const platform::ToolResult agent = platform::runTool(agentProgram(), {}, platform::ToolErrors::Merged);
        EXPECT_EQ(agent.status, 0);
        EXPECT_EQ(linesWith(agent.output, "left in place"), 1) << mine;
        EXPECT_EQ(linesWith(agent.output, "1 command files left in place, not run"), 1) << agent.output.substr(0, 2000);
        EXPECT_EQ(linesWith(agent.output, "Launcher.given1: owned by user 4242"), 1) << agent.output.substr(0, 2000);
        EXPECT_EQ(linesWith(agent.output, "Launcher.o"), 0) << "another user's files are never read";
    }
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "mine"), ElementsAre("Execute", "mine")));
    EXPECT_EQ(launchFolderNames().size(), static_cast<size_t>(kFilesOfAnotherUser) + 1);
}

namespace {

// The most memory (resident, in bytes) that one run of the agent program took.
long agentPeakMemory()
{
    const std::string program = agentProgram();
    char* const arguments[] = { const_cast<char*>(program.c_str()), nullptr };
    pid_t agent = -1;
    if (posix_spawn(&agent, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(agent, &status, 0, &usage) != agent || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss * 1024L;
}

}  // namespace

// However many files another user keeps in the folder, the agent holds none of their names: its
// memory is what it takes for an empty folder. Thirty thousand long names would take the agent
// some 15 MiB if it kept them.
TEST_F(LaunchAgent, AnotherUsersFilesTakeNoMemoryOfTheAgent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitized agent's peak memory is the sanitizer's, not what the agent holds";
#endif
    const long emptyFolder = agentPeakMemory();
    ASSERT_GT(emptyFolder, 0);

    const int folder = open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string longName = "Launcher." + std::string(200, 'o');
    for (int index = 0; index < 30000; ++index) {
        const int file = openat(folder, (longName + std::to_string(index)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << strerror(errno);
        ASSERT_EQ(fchown(file, testing_support::kThirdUser, testing_support::kThirdUser), 0);
        close(file);
    }
    close(folder);
    putInLaunchFolder("Launcher.mine01", "Execute \"mine\"");

    const long fullFolder = agentPeakMemory();
    ASSERT_GT(fullFolder, 0);
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "mine")));
    EXPECT_LT(fullFolder - emptyFolder, 4L * 1024 * 1024) << emptyFolder << " bytes for an empty folder, " << fullFolder
                                                        << " for one with another user's files";
}

TEST_F(LaunchAgent, AFileItCannotRemoveIsTracedAndTheSystemsMessageGoesToStandardError)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file that cannot be removed needs root";
    const std::string path = putInLaunchFolder("Launcher.stuck1", "Execute \"stuck\"");
    if (!setImmutable(path, true))
        GTEST_SKIP() << "the file system keeps no immutable attribute here";
    struct Unstick {
        std::string path;
        ~Unstick() { setImmutable(path, false); }
    } unstick { path };
    const std::string systemsMessage = "unlink: " + std::string(strerror(EPERM)) + "\n";

    const platform::ToolResult agent = platform::runTool(agentProgram(), {}, platform::ToolErrors::Merged);
    EXPECT_EQ(agent.status, 0);
    EXPECT_NE(agent.output.find(systemsMessage), std::string::npos) << agent.output;
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "stuck"))) << "it runs once all the same";

    // With tracing on, the trace names the file; the file, run before, is not run again.
    const TraceLog trace("launch-agent");
    EXPECT_EQ(runLaunchAgent(), 0);
    EXPECT_TRUE(trace.contains("Couln't remove file: " + path + "\n")) << trace.text();
    EXPECT_TRUE(trace.contains(systemsMessage)) << trace.text();
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "stuck")));
    EXPECT_TRUE(fs::exists(path));
}

namespace {

using testing_support::kThirdUser;

// The agent of a second real user (nobody), with a home folder of its own, facing root's command
// files in the launch folder, which it may not remove. Its launcher runs are recorded where
// launcherCalls() reads them. Root only.
class LaunchAgentOfAnotherUser : public LaunchAgent {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        LaunchAgent::SetUp();
        const std::string tmp = getenv("TMPDIR");
        ASSERT_EQ(chmod(tmp.c_str(), 0711), 0);
        for (const std::string& folder : { tmp + "/launcher-calls", home() }) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
            ASSERT_EQ(chown(folder.c_str(), testing_support::kNobody, testing_support::kNobody), 0) << folder;
        }
    }

    static std::string home() { return std::string(getenv("TMPDIR")) + "/home-nobody"; }

    // Runs together agents of user (HOME at userHome) at the same time and waits for them; true when
    // every one ended with status 0.
    static bool runAgentsAs(uid_t user, const std::string& userHome, int together = 1)
    {
        return testing_support::runAsUser(user, [&] {
            setenv("HOME", userHome.c_str(), 1);
            std::vector<int> statuses(together, -1);
            std::vector<std::thread> agents;
            for (int& status : statuses)
                agents.emplace_back([&status] { status = run(agentProgram()).status; });
            for (std::thread& agent : agents)
                agent.join();
            return std::all_of(statuses.begin(), statuses.end(), [](int status) { return status == 0; }) ? 0 : 1;
        }) == 0;
    }
    static bool runAgentsAsNobody(int together = 1) { return runAgentsAs(testing_support::kNobody, home(), together); }

    // Makes the third user's home folder, lets both users' launcher runs be recorded, and answers
    // that home.
    static std::string prepareThirdUser()
    {
        const std::string tmp = getenv("TMPDIR");
        const std::string thirdHome = tmp + "/home-third";
        EXPECT_EQ(mkdir(thirdHome.c_str(), 0700), 0);
        EXPECT_EQ(chown(thirdHome.c_str(), kThirdUser, kThirdUser), 0);
        EXPECT_EQ(chmod((tmp + "/launcher-calls").c_str(), 0777), 0);
        return thirdHome;
    }

    // Puts an empty file of a third user into the launch folder, as that user would.
    static void plantEmptyFileOfThirdUser(const std::string& name)
    {
        plantInLaunchFolder(name, "", kThirdUser);
    }
};

}  // namespace

TEST_F(LaunchAgentOfAnotherUser, RunsRootsCommandFileOnceOverEveryPass)
{
    putInLaunchFolder("Launcher.root01", "Execute \"root's\"");
    for (int pass = 1; pass <= 4; ++pass) {
        ASSERT_TRUE(runAgentsAsNobody()) << "pass " << pass;
        EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "root's"))) << "after pass " << pass;
        // Each of a third user's files wakes the agent again; none may make anything run again.
        plantEmptyFileOfThirdUser("Launcher.third" + std::to_string(pass));
    }
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.root01", "Launcher.third1", "Launcher.third2",
        "Launcher.third3", "Launcher.third4"));
}

TEST_F(LaunchAgentOfAnotherUser, AgentsOfOneUserAtTheSameTimeRunRootsCommandFileOnce)
{
    putInLaunchFolder("Launcher.root01", "Execute \"root's\"");
    ASSERT_TRUE(runAgentsAsNobody(4));
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "root's")));
}

TEST_F(LaunchAgentOfAnotherUser, RunsEachNewCommandFileOfRootOnceAndItsOwnOnce)
{
    putInLaunchFolder("Launcher.root01", "Execute \"first\"");
    ASSERT_TRUE(runAgentsAsNobody());
    // Root's file goes and the next one comes, quite possibly in the same inode.
    fs::remove(launchFolderPath() + "/Launcher.root01");
    putInLaunchFolder("Launcher.root02", "Execute \"second\"");
    ASSERT_TRUE(runAgentsAsNobody());
    ASSERT_TRUE(runAgentsAsNobody());
    // A command file of nobody's own is removed once run.
    const std::string own = putInLaunchFolder("Launcher.own001", "Execute \"own\"");
    ASSERT_EQ(chown(own.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    ASSERT_TRUE(runAgentsAsNobody());

    EXPECT_THAT(launcherCalls(), UnorderedElementsAre(ElementsAre("Execute", "first"), ElementsAre("Execute", "second"),
        ElementsAre("Execute", "own")));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.root02"));
}

// A button press while the third user is at the machine: root's command file is that user's, and
// only that user's agent runs it, once; the agent of a user who is not at the machine leaves it.
// With nobody at the machine the file stays root's and each user's agent runs it once.
TEST_F(LaunchAgentOfAnotherUser, RootsCommandFileRunsOnlyInTheSessionOfTheUserAtTheMachine)
{
    const std::string thirdHome = prepareThirdUser();
    testing_support::writeFile(platform::seatStatePath(), "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=4242\nUIDS=65534 4242\n");

    SendButtonEventToLauncher("SN-1", "ButtonPressed", "encrypted");
    const std::vector<std::string> written = launchFolderNames();
    ASSERT_EQ(written.size(), 1u);
    struct stat info {};
    ASSERT_EQ(lstat((launchFolderPath() + "/" + written[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kThirdUser);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    ASSERT_TRUE(runAgentsAsNobody());
    ASSERT_TRUE(runAgentsAs(kThirdUser, thirdHome));
    ASSERT_TRUE(runAgentsAsNobody());
    ASSERT_TRUE(runAgentsAs(kThirdUser, thirdHome));
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("ExecuteForEvent", "SN-1", "ButtonPressed", "encrypted")));
    EXPECT_THAT(launchFolderNames(), IsEmpty());

    fs::remove(platform::seatStatePath());
    SendButtonEventToLauncher("SN-1", "ButtonReleased", "encrypted");
    const std::vector<std::string> rootsOwn = launchFolderNames();
    ASSERT_EQ(rootsOwn.size(), 1u);
    ASSERT_EQ(lstat((launchFolderPath() + "/" + rootsOwn[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(runAgentsAsNobody());
        ASSERT_TRUE(runAgentsAs(kThirdUser, thirdHome));
    }
    const std::vector<std::string> released { "ExecuteForEvent", "SN-1", "ButtonReleased", "encrypted" };
    const std::vector<std::vector<std::string>> calls = launcherCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), released), 2);
    EXPECT_THAT(launchFolderNames(), ElementsAre(rootsOwn[0]));
}

// A user's own launcher client records what it writes in that user's own record, where only that
// user's agent looks: the agent runs it once and removes it, and another user's agent never sees it.
TEST_F(LaunchAgentOfAnotherUser, RunsTheCommandFilesItsUsersLauncherClientRecorded)
{
    const std::string thirdHome = prepareThirdUser();
    ASSERT_EQ(testing_support::runAsNobody([] {
        setenv("HOME", home().c_str(), 1);
        return writeLauncherCommandFile("Execute \"nobody's own\"") ? 0 : 1;
    }), 0);
    ASSERT_EQ(launchFolderNames().size(), 1u);

    ASSERT_TRUE(runAgentsAs(kThirdUser, thirdHome));
    EXPECT_THAT(launcherCalls(), IsEmpty()) << "another user's agent does not see it";
    ASSERT_TRUE(runAgentsAsNobody());
    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "nobody's own")));
    EXPECT_THAT(launchFolderNames(), IsEmpty());
}

namespace {

// Records the file of root's at name in the launch folder, in root's record at recordPath, as root
// would record a file given to user.
void recordAsGivenTo(const std::string& recordPath, const std::string& name, uid_t user)
{
    const platform::UniqueFd folder(open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    ASSERT_EQ(fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0) << name;
    RecordedCommandFile file = RecordedCommandFile::written(name, info);
    file.user = user;
    ASSERT_TRUE(CommandFileRecord(recordPath, std::nullopt).add(folder.get(), file));
}

// A record at the place of root's that is not wholly root's: its folder or the record itself is
// another user's.
struct ForeignRecordCase {
    const char* name;
    bool folderIsNobodys;
    bool recordIsNobodys;
};

void PrintTo(const ForeignRecordCase& value, std::ostream* stream)
{
    *stream << value.name;
}

class ForeignRecordAtRootsPlace : public LaunchAgentOfAnotherUser, public testing::WithParamInterface<ForeignRecordCase> {};

}  // namespace

// A file of root's that the record at root's place gives to the third user: were the record read,
// nobody's agent would leave the file. Neither the record's folder nor the record may be another
// user's; root's next file then starts a record of root's own in a folder of root's.
TEST_P(ForeignRecordAtRootsPlace, IsNotReadByAnyAgent)
{
    const fs::path record = CommandFileRecord::rootRecordPath();
    putInLaunchFolder("Launcher.root99", "Execute \"root's\"");
    recordAsGivenTo(record, "Launcher.root99", kThirdUser);
    if (GetParam().folderIsNobodys)
        ASSERT_EQ(chown(record.parent_path().c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    if (GetParam().recordIsNobodys)
        ASSERT_EQ(chown(record.c_str(), testing_support::kNobody, testing_support::kNobody), 0);

    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "root's"))) << "the record is not root's";

    ASSERT_TRUE(writeLauncherCommandFile("Execute \"next\""));
    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), UnorderedElementsAre(ElementsAre("Execute", "root's"), ElementsAre("Execute", "next")));
    struct stat info {};
    ASSERT_EQ(lstat(record.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "root's record lies in a folder of root's again";
    ASSERT_EQ(lstat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "and is root's";
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignRecordAtRootsPlace,
    testing::Values(ForeignRecordCase { "FolderOfAnotherUser", true, false },
        ForeignRecordCase { "RecordOfAnotherUser", false, true }),
    [](const testing::TestParamInfo<ForeignRecordCase>& info) { return info.param.name; });

// A file that no record names, written as any program writes one (a shell's printf), runs for its
// user: nobody's own, which is removed, and root's, which stays; each argument of the hostile one
// reaches the launcher byte for byte and no part of it runs.
TEST_F(LaunchAgentOfAnotherUser, RunsFilesThatNoRecordNames)
{
    const std::vector<std::string> tricky = trickyArguments();
    fs::permissions(std::string(getenv("TMPDIR")) + "/markers", fs::perms::all);  // where nobody's shell would leave a marker
    putInLaunchFolder("Launcher.root01", composeLauncherCommandLine("Execute", tricky));
    plantInLaunchFolder("Launcher.own001", "Execute \"nobody's own\"", testing_support::kNobody);

    ASSERT_TRUE(runAgentsAsNobody());
    std::vector<std::string> hostile { "Execute" };
    hostile.insert(hostile.end(), tricky.begin(), tricky.end());
    EXPECT_THAT(launcherCalls(), UnorderedElementsAre(hostile, ElementsAre("Execute", "nobody's own")));
    EXPECT_THAT(markersCreated(), IsEmpty());
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.root01"));
}

// What root's record says of a file of root's counts: given to another user, it is that user's
// alone; and so it stays while another user gave the record a second name (where hard links are
// not protected), through root's next file too.
TEST_F(LaunchAgentOfAnotherUser, LeavesRootsFileThatRootsRecordGivesToAnotherUser)
{
    const std::string thirdHome = prepareThirdUser();
    putInLaunchFolder("Launcher.root01", "Execute \"the third user's\"");
    recordAsGivenTo(CommandFileRecord::rootRecordPath(), "Launcher.root01", kThirdUser);
    const std::string secondName = fs::path(CommandFileRecord::rootRecordPath()).parent_path().parent_path() / "record-link";
    ASSERT_EQ(link(CommandFileRecord::rootRecordPath().c_str(), secondName.c_str()), 0) << strerror(errno);

    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), IsEmpty());
    ASSERT_TRUE(writeLauncherCommandFile("Execute \"everyone's\""));
    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "everyone's")));

    ASSERT_TRUE(runAgentsAs(kThirdUser, thirdHome));
    EXPECT_THAT(launcherCalls(), UnorderedElementsAre(ElementsAre("Execute", "everyone's"),
        ElementsAre("Execute", "everyone's"), ElementsAre("Execute", "the third user's")));
}

// A file of root's last modified longer ago than root's files live, which no record names, has
// expired: no agent runs it, however late its user logs in.
TEST_F(LaunchAgentOfAnotherUser, RunsNoExpiredFileOfRoots)
{
    const std::string old = putInLaunchFolder("Launcher.old001", "Execute \"long ago\"");
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(kRootCommandFileLifetime) + std::chrono::minutes(1);
    const timespec times[2] = { { 0, UTIME_OMIT }, { time(nullptr) - static_cast<time_t>(age.count()), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    putInLaunchFolder("Launcher.new001", "Execute \"just now\"");

    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "just now")));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.new001", "Launcher.old001"));
}

TEST_F(LaunchAgentOfAnotherUser, RunsNoFileOfRootWhileItsRecordsCannotBeRead)
{
    // Something that is no file stands where nobody's agent keeps its records.
    const std::string records = home() + "/Library/Application Support/Zerva/Drivestead/LaunchAgentRanFiles";
    fs::create_directories(records);
    for (fs::path folder = records; folder != fs::path(home()); folder = folder.parent_path())
        ASSERT_EQ(chown(folder.c_str(), testing_support::kNobody, testing_support::kNobody), 0) << folder;
    putInLaunchFolder("Launcher.root01", "Execute \"root's\"");
    const std::string own = putInLaunchFolder("Launcher.own001", "Execute \"own\"");
    ASSERT_EQ(chown(own.c_str(), testing_support::kNobody, testing_support::kNobody), 0);

    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("Execute", "own")));
    EXPECT_THAT(launchFolderNames(), ElementsAre("Launcher.root01"));

    fs::remove(records);
    ASSERT_TRUE(runAgentsAsNobody());
    ASSERT_TRUE(runAgentsAsNobody());
    EXPECT_THAT(launcherCalls(), UnorderedElementsAre(ElementsAre("Execute", "own"), ElementsAre("Execute", "root's")));
}

TEST_F(LaunchAgent, RunsNothingWhenTheLaunchFolderIsALink)
{
    const std::string elsewhere = std::string(getenv("TMPDIR")) + "/elsewhere";
    testing_support::writeFile(elsewhere + "/Launcher.abc123", "GetActionsList");
    fs::remove(launchFolderPath());
    fs::create_directory_symlink(elsewhere, launchFolderPath());

    EXPECT_EQ(run(agentProgram()).status, 0);

    EXPECT_THAT(launcherCalls(), IsEmpty());
    EXPECT_TRUE(fs::exists(elsewhere + "/Launcher.abc123"));
}

namespace {

// A launch folder that is not as the installation makes it: planted by another user, a link, or
// left open or closed.
struct WrongLaunchFolderCase {
    const char* name;
    bool needsRoot;
    const char* reason;  // the log's reason
    // Puts the wrong folder in place; answers the folder that the command files then lie in.
    std::function<std::string()> plant;
};

void PrintTo(const WrongLaunchFolderCase& value, std::ostream* stream)
{
    *stream << value.name;
}

std::string folderWithMode(const std::string& path, fs::perms mode)
{
    fs::create_directories(path);
    fs::permissions(path, mode);
    return path;
}

class WrongLaunchFolder : public LaunchAgent, public testing::WithParamInterface<WrongLaunchFolderCase> {};

}  // namespace

TEST_P(WrongLaunchFolder, NeitherTheClientNorTheAgentUsesIt)
{
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    fs::remove_all(launchFolderPath());
    const std::string inside = GetParam().plant();
    testing_support::writeFile(inside + "/Launcher.mine01", "Execute \"mine\"");

    EXPECT_FALSE(writeLauncherCommandFile("Execute \"lost\"")) << "the client writes nothing there";
    const platform::ToolResult agent = platform::runTool(agentProgram(), {}, platform::ToolErrors::Merged);
    EXPECT_EQ(agent.status, 0);
    EXPECT_THAT(launcherCalls(), IsEmpty()) << "the agent runs nothing from it";
    EXPECT_TRUE(fs::exists(inside + "/Launcher.mine01"));
    EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 1) << "nothing was added";
    const std::string line = "The launch folder " + launchFolderPath() + " is not used: " + GetParam().reason + "\n";
    EXPECT_NE(agent.output.find(line), std::string::npos) << agent.output;
    EXPECT_EQ(agent.output.find(line), agent.output.rfind(line)) << "one line says why";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrongLaunchFolder,
    testing::Values(
        WrongLaunchFolderCase { "AnotherUsersFolder", true, "it belongs to user 65534",
            [] {
                const std::string folder = launchFolderPath();
                fs::permissions(fs::path(folder).parent_path(), static_cast<fs::perms>(kLaunchFolderMode));
                EXPECT_EQ(testing_support::runAsNobody([&] {
                    return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), kLaunchFolderMode) == 0 ? 0 : 1;
                }), 0);
                return folder;
            } },
        WrongLaunchFolderCase { "ALink", false, "it is a symbolic link",
            [] {
                const std::string elsewhere = folderWithMode(std::string(getenv("TMPDIR")) + "/elsewhere",
                    static_cast<fs::perms>(kLaunchFolderMode));
                fs::create_directory_symlink(elsewhere, launchFolderPath());
                return elsewhere;
            } },
        WrongLaunchFolderCase { "OpenButNotSticky", false, "its mode is 0777, not 1777",
            [] { return folderWithMode(launchFolderPath(), fs::perms::all); } },
        WrongLaunchFolderCase { "ClosedToOthers", false, "its mode is 0755, not 1777",
            [] { return folderWithMode(launchFolderPath(), static_cast<fs::perms>(0755)); } }),
    [](const testing::TestParamInfo<WrongLaunchFolderCase>& info) { return info.param.name; });
