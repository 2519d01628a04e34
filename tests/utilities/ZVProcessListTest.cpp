/*
 * Tests listing processes, naming them by id and asking them to quit, using real child processes.
 * NamedSleeper runs sleep under a chosen name, optionally with an environment that carries another
 * ZERVA_ROOT, and the tests compare what the process functions say about its id. A sleeper is
 * killed and reaped by its destructor, so a test that has already waited for the child must call
 * forget, or an id that is no longer its child's would be signalled. The last test relies on the
 * private root set for this process.
 */
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A copy of sleep started through a link with the given name, so that its first argument ends
// with that name, with this process's environment or the given one. Stopped and reaped when the
// object goes.
class NamedSleeper {
public:
    explicit NamedSleeper(const std::string& linkName, char** environment = environ)
    {
        const std::string folder = Sandbox::current().folder() + "/bin";
        // An existing folder is no error, and a link already there is reused, so several sleepers
        // can carry the same name.
        std::filesystem::create_directories(folder);
        mLink = folder + "/" + linkName;
        if (!std::filesystem::exists(mLink))
            std::filesystem::create_symlink(std::filesystem::canonical("/bin/sleep"), mLink);
        // The first argument is the link's path, so its last component is the wanted name. 600
        // seconds is far longer than a test needs, so the process does not end by itself in
        // between.
        char* arguments[] = { mLink.data(), const_cast<char*>("600"), nullptr };
        // posix_spawn returns an error number instead of setting errno. Failure leaves the id at
        // 0, which the tests catch with ASSERT_GT.
        if (posix_spawn(&mPid, mLink.c_str(), nullptr, nullptr, arguments, environment) != 0)
            mPid = 0;
        // The kernel lets the parent go on before the new program's arguments are in place; wait
        // until they can be read.
        if (mPid > 0)
            testing_support::waitFor([this] { return !startedArguments().empty(); });
    }
    ~NamedSleeper() { stop(); }
    pid_t pid() const { return mPid; }
    // The caller has reaped the process itself.
    void forget() { mPid = 0; }
    void stop()
    {
        // The guard matters: kill with id 0 would signal this process's whole group. Clearing the
        // id afterwards makes a second stop, such as the destructor's, do nothing.
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            // Waits until the child is reaped; an unreaped child would keep its id and its entry
            // under /proc.
            waitpid(mPid, nullptr, 0);
            mPid = 0;
        }
    }

private:
    std::string startedArguments() const
    {
        // The arguments are separated by NUL bytes here. The constructor uses the text just to see
        // whether it is still empty.
        return testing_support::readFile("/proc/" + std::to_string(mPid) + "/cmdline");
    }

    std::string mLink;
    pid_t mPid = 0;
};

}  // namespace

// This process's environment with ZERVA_ROOT set to root.
class EnvironmentWithRoot {
public:
    explicit EnvironmentWithRoot(const std::string& root)
    {
        for (char** entry = environ; *entry; ++entry) {
            // The inherited entry, recognised by its 11-byte prefix, is left out, since with two
            // entries of one name a lookup could find the old root.
            if (std::string_view(*entry).substr(0, 11) != "ZERVA_ROOT=")
                mEntries.emplace_back(*entry);
        }
        mEntries.push_back("ZERVA_ROOT=" + root);
        // Pointers are taken after the last entry is added. Growing the vector moves its strings,
        // which can move their characters and leave earlier pointers dangling.
        for (std::string& entry : mEntries)
            mPointers.push_back(entry.data());
        // The environment array must end with a null pointer. What get returns stays valid as long
        // as this object lives.
        mPointers.push_back(nullptr);
    }
    char** get() { return mPointers.data(); }

private:
    std::vector<std::string> mEntries;
    std::vector<char*> mPointers;
};

// Sets ZERVA_ROOT for the life of the object, then restores it.
class ScopedSystemRoot {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    explicit ScopedSystemRoot(const std::string& root)
        : mSaved(getenv("ZERVA_ROOT"))
    {
        setenv("ZERVA_ROOT", root.c_str(), 1);
    }
    ~ScopedSystemRoot() { setenv("ZERVA_ROOT", mSaved.c_str(), 1); }

private:
    std::string mSaved;
};

// A process list that could not be read counts as not listed.
bool listed(pid_t pid)
{
    const auto processes = ZVRunningProcesses();
    return processes && std::any_of(processes->begin(), processes->end(),
                            [&](const ZVProcessRecord& record) { return record.pid == pid; });
}

TEST(ProcessList, NameIsTheFirst16BytesOfTheFirstArgumentsLastComponent)
{
    NamedSleeper product("Zerva Drivestead");
    NamedSleeper longer("KZRStatusItem with a long name");
    ASSERT_GT(product.pid(), 0);
    ASSERT_GT(longer.pid(), 0);

    // "Zerva Drivestead" is exactly 16 bytes and comes back whole; the longer name is cut after
    // "KZRStatusItem wi", which is 13 letters, a space and two more.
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

    // The id is saved first because stop sets it to 0. Since stop also reaps the child, the id no
    // longer names a process.
    const pid_t ended = product.pid();
    product.stop();
    EXPECT_FALSE(ZVProcessNameFromPID(ended).has_value());
}

TEST(ProcessList, OwnProcessAndUnknownIds)
{
    // Depends on the test program being called "utilities_tests".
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
    // Waits here instead of through stop, which would send SIGKILL and hide which signal ended the
    // process. SIGTERM in the status shows that it was asked to quit.
    ASSERT_EQ(waitpid(application.pid(), &status, 0), application.pid());
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    application.forget();

    EXPECT_FALSE(ZVQuitApplication("No Such Application", &error));
    EXPECT_NE(error.find("No Such Application"), std::string::npos);
    EXPECT_FALSE(ZVQuitApplication("", nullptr));
}

TEST(ProcessList, UnderAPrivateRootOnlyProcessesOfThatRootAreInScope)
{
    const std::string root = Sandbox::current().root();
    EnvironmentWithRoot sameRoot(root + "//");
    EnvironmentWithRoot otherRoot(Sandbox::current().folder() + "/other-root");
    EnvironmentWithRoot realRoot("/");
    NamedSleeper mine("Zerva Scope", sameRoot.get());
    NamedSleeper another("Zerva Scope", otherRoot.get());
    NamedSleeper users("Zerva Scope", realRoot.get());
    ASSERT_GT(mine.pid(), 0);
    ASSERT_GT(another.pid(), 0);
    ASSERT_GT(users.pid(), 0);

    EXPECT_TRUE(listed(getpid())) << "the calling process is always in scope";
    EXPECT_TRUE(listed(mine.pid())) << "the same root, written with trailing slashes";
    EXPECT_FALSE(listed(another.pid()));
    EXPECT_FALSE(listed(users.pid()));
    EXPECT_EQ(ZVProcessNameFromPID(another.pid()), "Zerva Scope") << "a process id is answered in any scope";

    {
        // The inner block restores the private root at its end. The quit request below needs that,
        // or all three processes would be in scope.
        const ScopedSystemRoot real("/");
        EXPECT_TRUE(listed(mine.pid()) && listed(another.pid()) && listed(users.pid()))
            << "under the real root every process is in scope";
    }

    ASSERT_TRUE(ZVQuitApplication("Zerva Scope"));
    int status = 0;
    ASSERT_EQ(waitpid(mine.pid(), &status, 0), mine.pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    mine.forget();
    // With WNOHANG, 0 means that the child exists and has not ended. This is asked after the wait
    // for mine, which the same request ended.
    EXPECT_EQ(waitpid(another.pid(), &status, WNOHANG), 0) << "a process of another root is never signalled";
    EXPECT_EQ(waitpid(users.pid(), &status, WNOHANG), 0) << "a process of the real root is never signalled";
    // Two processes still run under this name, but the one in scope has been reaped, so there is
    // nobody left to ask.
    EXPECT_FALSE(ZVQuitApplication("Zerva Scope"));
}
