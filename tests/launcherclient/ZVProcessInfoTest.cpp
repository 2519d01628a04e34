/*
 * Checks the process snapshot against real processes with chosen names. A helper copies the sleep
 * program under the wanted name, starts it, and ends it when it leaves scope, so the life of the
 * object decides whether the name should be found. A snapshot changes only on an explicit refresh,
 * so programs must be started before the refresh that is to see them. Names built from the test's
 * process id keep parallel runs from disturbing absence and count checks.
 */
#include "launcher/mac/ZVProcessInfo.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A sleeping process whose program file is named name; ended when the object goes.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& name)
    {
        const fs::path folder = fs::path(getenv("TMPDIR")) / "programs";
        fs::create_directories(folder);
        const std::string path = (folder / name).string();
        // Two objects with one name share the file. Copying again would mean writing to a program
        // that is being run, which the system refuses.
        if (!fs::exists(path))
            fs::copy_file("/bin/sleep", path);
        fs::permissions(path, fs::perms::owner_all);
        std::string seconds = "60";
        char* argv[] = { const_cast<char*>(path.c_str()), seconds.data(), nullptr };
        // The process id is not reliable after a failed spawn. Setting -1 makes started() false
        // and keeps the destructor from signalling anything.
        if (posix_spawn(&mPid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            mPid = -1;
        waitForArguments();
    }
    ~RunningProgram()
    {
        // The guard is essential: kill with -1 would signal every process the user may signal.
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            // Reaping removes the dead process from the process table; as a zombie it could still
            // be listed under its name in the next refresh.
            waitpid(mPid, nullptr, 0);
        }
    }
    bool started() const { return mPid > 0; }

private:
    // A vfork-style spawn returns while the kernel may still be setting up the new program's
    // arguments; until then /proc shows an empty command line.
    void waitForArguments() const
    {
        const std::string cmdline = "/proc/" + std::to_string(mPid) + "/cmdline";
        if (mPid > 0) {
            testing_support::waitFor([&] {
                // The file is opened afresh on each try, since a stream that has met its end would
                // not show arguments set up later. A file that cannot be opened also counts as not
                // ready.
                std::ifstream file(cmdline);
                return file.peek() != std::ifstream::traits_type::eof();
            });
        }
    }

    pid_t mPid = -1;
};

}  // namespace

TEST(ZVProcessInfo, HasNoSnapshotBeforeTheFirstRefresh)
{
    ZVProcessInfo info;
    // The count is -1 rather than 0, which tells a snapshot not yet taken from one without
    // processes.
    EXPECT_EQ(info.numberOfProcesses(), -1);
    EXPECT_EQ(info.processList(), nullptr);
    EXPECT_FALSE(info.findProcessWithName("init"));
}

TEST(ZVProcessInfo, FindsProgramsByTheirFirstSixteenCharacters)
{
    // Processes of other test runs are out of scope (see ZVRunningProcesses); the names this test
    // checks for absence or count are its own all the same.
    const std::string tag = "t" + std::to_string(getpid());
    // With process id 1234 this is "t1234-a-long-program-name", 25 characters, of which the
    // snapshot keeps "t1234-a-long-pro".
    const std::string longName = tag + "-a-long-program-name";
    const RunningProgram manager("Zerva Drivestead");
    const RunningProgram statusItem("KZRStatusItem");
    const RunningProgram twin(tag + "twin");
    const RunningProgram twinAgain(tag + "twin");
    const RunningProgram longProgram(longName);
    ASSERT_TRUE(manager.started() && statusItem.started() && twin.started() && twinAgain.started() && longProgram.started());

    ZVProcessInfo info;
    info.obtainFreshProcessList();

    ASSERT_NE(info.processList(), nullptr);
    const auto& names = *info.processList();
    EXPECT_EQ(info.numberOfProcesses(), static_cast<int32_t>(names.size()));
    // This name is exactly 16 characters long, so it just fits without being cut.
    EXPECT_TRUE(info.findProcessWithName("Zerva Drivestead"));
    EXPECT_TRUE(info.findProcessWithName("KZRStatusItem"));
    EXPECT_EQ(std::count(names.begin(), names.end(), tag + "twin"), 2) << "duplicates are kept";
    EXPECT_TRUE(info.findProcessWithName(tag + "twin"));
    EXPECT_TRUE(info.findProcessWithName(longName.substr(0, 16)));
    // The name searched for is not shortened, so a caller with a longer name must cut it to 16
    // characters first.
    EXPECT_FALSE(info.findProcessWithName(longName));
    EXPECT_FALSE(info.findProcessWithName("T" + tag.substr(1) + "twin")) << "names are compared with their letter case";
    // A mere beginning of a listed name is no match; the whole kept name has to be equal.
    EXPECT_FALSE(info.findProcessWithName(tag + "twi"));
}

TEST(ZVProcessInfo, EveryRefreshReplacesTheSnapshot)
{
    const std::string name = "t" + std::to_string(getpid()) + "gone";
    ZVProcessInfo info;
    {
        const RunningProgram program(name);
        ASSERT_TRUE(program.started());
        info.obtainFreshProcessList();
        EXPECT_TRUE(info.findProcessWithName(name));
    }
    // The program was ended and reaped at the end of the block. Without this second refresh the
    // old snapshot would still hold its name.
    info.obtainFreshProcessList();
    EXPECT_FALSE(info.findProcessWithName(name));
}
