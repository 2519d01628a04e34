// The guard of every fork in the tests: a child that runs test code is forked only while the
// process runs a single thread.
#include "tests/support/Fork.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A thread that runs until the object goes.
class RunningThread {
public:
    RunningThread()
        : mThread([this] {
            std::unique_lock<std::mutex> lock(mMutex);
            mWoken.wait(lock, [this] { return mStop; });
        })
    {
    }
    ~RunningThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWoken.notify_one();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mWoken;
    bool mStop = false;
    std::thread mThread;
};

// Forks with forkSingleThreaded a child that ends at once; true when it ended with status 0.
bool forkedChildEnds()
{
    const pid_t child = testing_support::forkSingleThreaded();
    if (child == 0)
        _exit(0);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ForkSingleThreaded, CountsTheThreadsThatRun)
{
    EXPECT_EQ(testing_support::threadCount(), 1);
    const RunningThread running;
    EXPECT_EQ(testing_support::threadCount(), 2);
}

TEST(ForkSingleThreadedDeathTest, RefusesToForkWhileAnotherThreadRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const RunningThread running;
            forkedChildEnds();
        },
        "runs 2 threads.*Tests fork only while the process is single-threaded");
}
