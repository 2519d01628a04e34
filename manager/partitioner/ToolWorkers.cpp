/*
 * Every running work has its ToolStop listed in mStops, and its detached thread removes that entry
 * itself, so an empty list means no work is left.
 */
#include "ToolWorkers.h"

#include <thread>

ToolWorkers& ToolWorkers::shared()
{
    static ToolWorkers workers;
    return workers;
}

void ToolWorkers::start(std::function<void(const platform::ToolStop&)> work)
{
    auto stop = std::make_shared<platform::ToolStop>();
    std::unique_lock lock(mMutex);
    const auto entry = mStops.insert(mStops.end(), stop);
    std::thread([this, entry, stop, work = std::move(work)]() mutable {
        work(*stop);
        // Destroys whatever the work captured before the entry goes, so stopAll() cannot return
        // while captures are still alive.
        work = nullptr;
        std::lock_guard lock(mMutex);
        mStops.erase(entry);
        mEnded.notify_all();
    }).detach();
}

void ToolWorkers::stopAll()
{
    std::unique_lock lock(mMutex);
    for (const auto& stop : mStops)
        stop->stop();
    mEnded.wait(lock, [this] { return mStops.empty(); });
}

int ToolWorkers::running() const
{
    std::lock_guard lock(mMutex);
    return static_cast<int>(mStops.size());
}
