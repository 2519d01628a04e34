#include "LogRateLimit.h"

#include <algorithm>

namespace platform {

LogRateLimit::LogRateLimit(unsigned burst, std::chrono::milliseconds interval, Clock clock)
    : mBurst(std::max(1u, burst))
    , mInterval(std::max(std::chrono::milliseconds(1), interval))
    , mClock(std::move(clock))
{
}

LogRateLimit::Admission LogRateLimit::admit(std::string_view kind)
{
    const auto now = mClock();
    const std::lock_guard lock(mMutex);
    auto found = mBuckets.find(kind);
    if (found == mBuckets.end())
        found = mBuckets.emplace(std::string(kind), Bucket { static_cast<double>(mBurst), now, 0 }).first;
    Bucket& bucket = found->second;

    const std::chrono::duration<double> elapsed = now - bucket.filled;
    if (elapsed.count() > 0) {
        const double earned = elapsed / std::chrono::duration<double>(mInterval);
        bucket.tokens = std::min(static_cast<double>(mBurst), bucket.tokens + earned);
        bucket.filled = now;
    }
    if (bucket.tokens < 1) {
        ++bucket.suppressed;
        return {};
    }
    bucket.tokens -= 1;
    const Admission admission { true, bucket.suppressed };
    bucket.suppressed = 0;
    return admission;
}

}  // namespace platform
