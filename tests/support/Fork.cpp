/*
 * Counts the process's threads through /proc and forks a child that is to run test code only once
 * that count is 1, while a child that will just exec is forked without a check.
 */
#include "Fork.h"

#include "WaitFor.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testing_support {

int threadCount()
{
    DIR* const tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int threads = 0;
    while (const dirent* entry = readdir(tasks)) {
        // Skips "." and "..": a listing of ".", "..", "812" and "815" counts as 2 threads.
        if (entry->d_name[0] != '.')
            ++threads;
    }
    closedir(tasks);
    return threads;
}

pid_t forkSingleThreaded()
{
    // A thread just joined may still be listed for a moment, while the kernel lets it go.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int threads = threadCount();
    // A count of -1 is tried again just as one above 1 is, so the loop ends only at exactly 1 or
    // at the deadline.
    while (threads != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = threadCount();
    }
    if (threads != 1) {
        std::fprintf(stderr,
            "forkSingleThreaded: refusing to fork a child that runs test code while this process runs %d threads "
            "(-1: unknown). Tests fork only while the process is single-threaded: the child of a multi-threaded "
            "process may wait for ever on a lock another thread held at the fork. Start the child before any "
            "thread (testing_support::ProcessAsUser), or exec a program instead (posix_spawn, forkToExec).\n",
            threads);
        std::abort();
    }
    return fork();
}

pid_t forkToExec()
{
    return fork();
}

}  // namespace testing_support
