#pragma once

#include "platform/ToolRunner.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// Threads that run blocking tool work (diskutil) that nobody waits for: start() returns at once
// and each thread ends on its own when its work returns. The work hands the ToolStop it is given
// to every tool it runs, so stopAll() can end the tools and then wait for the threads: the
// application calls it once its event loop has ended, so nothing is left running at exit.
class ToolWorkers {
public:
    // The application's workers.
    static ToolWorkers& shared();

    // Runs work on a thread of its own. The work must touch no object of another thread
    // directly; it hands its results to the main thread with queued calls.
    void start(std::function<void(const platform::ToolStop&)> work);

    // Stops the tools of every running work and waits until every thread has ended. The works
    // then return early; tools they start after this are never run. Any thread but a worker's.
    void stopAll();

    // Works whose thread has not yet ended.
    int running() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mEnded;
    std::list<std::shared_ptr<platform::ToolStop>> mStops;
};
