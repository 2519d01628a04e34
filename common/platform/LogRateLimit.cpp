#include "LogRateLimit.h"

#include <algorithm>
#include <iterator>

namespace platform {

LogRateLimit::LogRateLimit(unsigned burst, std::chrono::milliseconds interval, Clock clock, std::size_t maximumCausers)
    : mBurst(std::max(1u, burst))
    , mInterval(std::max(std::chrono::milliseconds(1), interval))
    , mClock(std::move(clock))
    , mMaximumCausers(maximumCausers)
{
}

LogRateLimit::Admission LogRateLimit::admit(Causer causer)
{
    const auto now = mClock();
    const std::lock_guard lock(mMutex);
    Admission admission;
    Bucket& bucket = bucketOf(causer, now, admission.shared);
    refill(bucket, now);
    if (bucket.tokens < 1) {
        admission.firstHeldBack = bucket.suppressed++ == 0;
        return admission;
    }
    bucket.tokens -= 1;
    admission.write = true;
    admission.suppressed = bucket.suppressed;
    bucket.suppressed = 0;
    return admission;
}

std::size_t LogRateLimit::keptCausers() const
{
    const std::lock_guard lock(mMutex);
    return mBuckets.size();
}

LogRateLimit::Bucket& LogRateLimit::bucketOf(Causer causer, std::chrono::steady_clock::time_point now, bool& shared)
{
    if (const auto found = mBuckets.find(causer); found != mBuckets.end())
        return found->second;
    if (mBuckets.size() >= mMaximumCausers)
        removeIdleBuckets(now);
    if (mBuckets.size() < mMaximumCausers)
        return mBuckets.emplace(causer, newBucket(now)).first->second;
    shared = true;
    if (!mShared)
        mShared = newBucket(now);
    return *mShared;
}

void LogRateLimit::refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const
{
    const std::chrono::duration<double> elapsed = now - bucket.filled;
    if (elapsed.count() <= 0)
        return;
    const double earned = elapsed / std::chrono::duration<double>(mInterval);
    bucket.tokens = std::min(static_cast<double>(mBurst), bucket.tokens + earned);
    bucket.filled = now;
}

void LogRateLimit::removeIdleBuckets(std::chrono::steady_clock::time_point now)
{
    for (auto entry = mBuckets.begin(); entry != mBuckets.end();) {
        Bucket& bucket = entry->second;
        refill(bucket, now);
        entry = bucket.suppressed == 0 && bucket.tokens >= mBurst ? mBuckets.erase(entry) : std::next(entry);
    }
}

LogRateLimit::Bucket LogRateLimit::newBucket(std::chrono::steady_clock::time_point now) const
{
    return Bucket { static_cast<double>(mBurst), now, 0 };
}

}  // namespace platform
