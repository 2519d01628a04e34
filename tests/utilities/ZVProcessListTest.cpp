#include "Sandbox.h"
#include "ZVFoundationUtilities.h"

#include "ProcessListLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

// A copy of sleep started through a link with the given name, so that its first argument ends
// with that name. Stopped and reaped when the object goes.
class NamedSleeper {
public:
    explicit NamedSleeper(const std::string& linkName)
    {
        const std::string folder = Sandbox::current().folder() + "/bin";
        std::filesystem::create_directories(folder);
        mLink = folder + "/" + linkName;
        std::filesystem::create_symlink(std::filesystem::canonical("/bin/sleep"), mLink);
        char* arguments[] = { mLink.data(), const_cast<char*>("600"), nullptr };
        if (posix_spawn(&mPid, mLink.c_str(), nullptr, nullptr, arguments, environ) != 0)
            mPid = 0;
        // The kernel lets the parent go on before the new program's arguments are in place; wait
        // until they can be read.
        for (int attempt = 0; mPid > 0 && attempt < 5000 && startedArguments().empty(); ++attempt)
            usleep(1000);
    }
    ~NamedSleeper() { stop(); }
    pid_t pid() const { return mPid; }
    // The caller has reaped the process itself.
    void forget() { mPid = 0; }
    void stop()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
            mPid = 0;
        }
    }

private:
    std::string startedArguments() const
    {
        return testing_support::readFile("/proc/" + std::to_string(mPid) + "/cmdline");
    }

    std::string mLink;
    pid_t mPid = 0;
};

}  // namespace

TEST(ProcessList, NameIsTheFirst16BytesOfTheFirstArgumentsLastComponent)
{
    ProcessListLock lock;
    NamedSleeper product("Zerva Drivestead");
    NamedSleeper longer("KZRStatusItem with a long name");
    ASSERT_GT(product.pid(), 0);
    ASSERT_GT(longer.pid(), 0);

    EXPECT_EQ(ZVProcessNameFromPID(product.pid()), "Zerva Drivestead");
    EXPECT_EQ(ZVProcessNameFromPID(longer.pid()), "KZRStatusItem wi");
    EXPECT_TRUE(ZVProcessIsRunning("Zerva Drivestead"));

    const auto processes = ZVRunningProcesses();
    ASSERT_TRUE(processes.has_value());
    const auto found = std::find_if(processes->begin(), processes->end(),
        [&](const ZVProcessRecord& record) { return record.pid == product.pid(); });
    ASSERT_NE(found, processes->end());
    EXPECT_EQ(found->name, "Zerva Drivestead");
    EXPECT_TRUE(std::is_sorted(processes->begin(), processes->end(),
        [](const ZVProcessRecord& a, const ZVProcessRecord& b) { return a.pid < b.pid; }));

    const pid_t ended = product.pid();
    product.stop();
    EXPECT_FALSE(ZVProcessNameFromPID(ended).has_value());
}

TEST(ProcessList, OwnProcessAndUnknownIds)
{
    EXPECT_EQ(ZVProcessNameFromPID(getpid()), "utilities_tests");
    EXPECT_TRUE(ZVProcessIsRunning("utilities_tests"));
    EXPECT_FALSE(ZVProcessIsRunning(""));
    EXPECT_FALSE(ZVProcessNameFromPID(0).has_value());
    EXPECT_FALSE(ZVProcessNameFromPID(-1).has_value());
}

TEST(ProcessList, QuitApplicationAsksTheNamedProcessesToQuit)
{
    NamedSleeper application("Zerva Quit Probe");
    ASSERT_GT(application.pid(), 0);
    std::string error;
    EXPECT_TRUE(ZVQuitApplication("Zerva Quit Probe", &error));
    int status = 0;
    ASSERT_EQ(waitpid(application.pid(), &status, 0), application.pid());
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    application.forget();

    EXPECT_FALSE(ZVQuitApplication("No Such Application", &error));
    EXPECT_NE(error.find("No Such Application"), std::string::npos);
    EXPECT_FALSE(ZVQuitApplication("", nullptr));
}
