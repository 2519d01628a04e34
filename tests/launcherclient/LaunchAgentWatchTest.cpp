#include "LauncherFixture.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace launcher_fixture;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace fs = std::filesystem;

namespace {

// The agent's watcher as a child process, ended with SIGTERM at the end of the test.
class Watcher {
public:
    Watcher()
    {
        const std::string program = agentProgram();
        char* const arguments[] = { const_cast<char*>(program.c_str()), const_cast<char*>("--watch"), nullptr };
        EXPECT_EQ(posix_spawn(&mPid, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    }
    ~Watcher()
    {
        if (mPid > 0)
            stop();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    pid_t pid() const { return mPid; }
    // Asks the watcher to end and answers its wait status.
    int stop()
    {
        kill(mPid, SIGCONT);
        kill(mPid, SIGTERM);
        int status = -1;
        waitpid(mPid, &status, 0);
        mPid = -1;
        return status;
    }
    bool running() const { return mPid > 0 && waitpid(mPid, nullptr, WNOHANG) == 0; }

private:
    pid_t mPid = -1;
};

class LaunchAgentWatch : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        installManagerApplication();
    }

    // Waits until the launcher ran with these calls and the launch folder holds just left.
    static bool ranAndLeft(const std::vector<std::vector<std::string>>& calls, const std::vector<std::string>& left = {})
    {
        return testing_support::waitFor([&] {
            std::vector<std::vector<std::string>> made = launcherCalls();
            std::sort(made.begin(), made.end());
            std::vector<std::vector<std::string>> wanted = calls;
            std::sort(wanted.begin(), wanted.end());
            return made == wanted && launchFolderNames() == left;
        });
    }
};

// The most changes the system queues for one watch.
long queuedChangesLimit()
{
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    long value = 16384;
    limit >> value;
    return value;
}

}  // namespace

TEST_F(LaunchAgentWatch, RunsEachFileAsItArrivesAndEndsOnSigterm)
{
    putInLaunchFolder("Launcher.first1", "Execute \"there before\"");
    Watcher watcher;
    ASSERT_TRUE(ranAndLeft({ { "Execute", "there before" } }));

    // The watch began before the first pass: what comes now is reported.
    putInLaunchFolder("Launcher.print1", "Execute \"printed\"");
    ASSERT_TRUE(ranAndLeft({ { "Execute", "there before" }, { "Execute", "printed" } }));
    ASSERT_TRUE(writeLauncherCommandFile("Execute \"sent\""));
    ASSERT_TRUE(ranAndLeft({ { "Execute", "there before" }, { "Execute", "printed" }, { "Execute", "sent" } }));

    const int status = watcher.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// More changes than the system queues, made while the watcher cannot read them, drop some: the
// file that came last among them runs all the same, and so do the files that come after.
TEST_F(LaunchAgentWatch, RunsFilesAfterMoreChangesThanTheSystemQueues)
{
    Watcher watcher;
    putInLaunchFolder("Launcher.first1", "Execute \"first\"");
    ASSERT_TRUE(ranAndLeft({ { "Execute", "first" } }));

    ASSERT_EQ(kill(watcher.pid(), SIGSTOP), 0);
    const platform::UniqueFd folder(open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> left;
    // Files anyone may change are no command; each makes one change.
    for (long index = 0; index <= queuedChangesLimit(); ++index) {
        const std::string name = "Launcher.x" + std::to_string(index);
        const int file = openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(file, 0) << strerror(errno);
        ASSERT_EQ(fchmod(file, 0666), 0);
        close(file);
        left.push_back(name);
    }
    putInLaunchFolder("Launcher.last01", "Execute \"among the dropped\"");
    ASSERT_EQ(kill(watcher.pid(), SIGCONT), 0);
    std::sort(left.begin(), left.end());
    EXPECT_TRUE(ranAndLeft({ { "Execute", "first" }, { "Execute", "among the dropped" } }, left));

    putInLaunchFolder("Launcher.after1", "Execute \"after\"");
    EXPECT_TRUE(ranAndLeft({ { "Execute", "first" }, { "Execute", "among the dropped" }, { "Execute", "after" } }, left));
}

TEST_F(LaunchAgentWatch, WatchesALaunchFolderThatIsReplacedOrMadeLater)
{
    fs::remove(launchFolderPath());
    Watcher watcher;
    makeLaunchFolder();
    putInLaunchFolder("Launcher.first1", "Execute \"made later\"");
    ASSERT_TRUE(ranAndLeft({ { "Execute", "made later" } }));

    const std::string away = std::string(getenv("TMPDIR")) + "/old-launch";
    fs::rename(launchFolderPath(), away);
    makeLaunchFolder();
    putInLaunchFolder("Launcher.second", "Execute \"replaced\"");
    EXPECT_TRUE(ranAndLeft({ { "Execute", "made later" }, { "Execute", "replaced" } }));
    EXPECT_TRUE(watcher.running());
}

TEST_F(LaunchAgentWatch, WaitsForTheManagersApplication)
{
    const std::string applications = platform::systemPath("/Applications");
    const std::string aside = platform::systemPath("/Applications-aside");
    fs::rename(applications, aside);
    Watcher watcher;
    putInLaunchFolder("Launcher.first1", "Execute \"waits\"");
    fs::rename(aside, applications);

    EXPECT_TRUE(ranAndLeft({ { "Execute", "waits" } }));
    EXPECT_TRUE(watcher.running());
}
