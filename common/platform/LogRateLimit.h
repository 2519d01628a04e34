#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace platform {

// A token bucket per user who causes log lines, for all kinds of line together. Each user may
// have burst lines written at once and then one more every interval; lines beyond that are
// refused and counted, and the next line of that user let through carries their count. Lines of
// unknown cause share one bucket of their own. Any thread may call it.
//
// Buckets are kept for at most maximumCausers users at once. A bucket that has filled up again
// and counts nothing is as good as a new one and makes room; while every kept bucket is still
// in use, further users share one more bucket.
class LogRateLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The user whose doing a line is; none when unknown.
    using Causer = std::optional<uid_t>;

    // The process-wide limit of systemLogFromPeer (platform/SystemLog.h tells why these figures).
    static constexpr unsigned kBurst = 60;
    static constexpr std::chrono::milliseconds kInterval { 15'000 };
    static constexpr std::size_t kMaximumCausers = 256;

    struct Admission {
        bool write = false;
        // Lines refused since the last one written (only set when write is true).
        std::uint64_t suppressed = 0;
        // The first line refused since the last one written (only set when write is false).
        bool firstHeldBack = false;
        // Charged to the bucket that users beyond maximumCausers share.
        bool shared = false;
    };

    explicit LogRateLimit(unsigned burst = kBurst, std::chrono::milliseconds interval = kInterval,
                          Clock clock = &std::chrono::steady_clock::now,
                          std::size_t maximumCausers = kMaximumCausers);

    // Whether a line that causer caused may be written now; takes one token of the causer's
    // bucket when it may.
    Admission admit(Causer causer);

    // How many users have a bucket of their own now.
    std::size_t keptCausers() const;

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
        std::uint64_t suppressed = 0;
    };

    // The causer's bucket, made (or the shared one chosen) when it has none.
    Bucket& bucketOf(Causer causer, std::chrono::steady_clock::time_point now, bool& shared);
    void refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const;
    // Removes every bucket that has filled up again and counts nothing.
    void removeIdleBuckets(std::chrono::steady_clock::time_point now);
    Bucket newBucket(std::chrono::steady_clock::time_point now) const;

    const unsigned mBurst;
    const std::chrono::milliseconds mInterval;
    const Clock mClock;
    const std::size_t mMaximumCausers;
    mutable std::mutex mMutex;
    std::map<Causer, Bucket> mBuckets;
    std::optional<Bucket> mShared;
};

}  // namespace platform
