#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// A token bucket per kind of log line. Each kind may write burst lines at once and then one more
// every interval; lines beyond that are refused and counted, and the next line of that kind let
// through carries their count. Kinds are fixed texts of the code (a format, a line's start),
// never outside text: the limit keeps one bucket per kind. Any thread may call it.
class LogRateLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The process-wide limit of systemLogFromPeer.
    static constexpr unsigned kBurst = 20;
    static constexpr std::chrono::milliseconds kInterval { 100 };

    struct Admission {
        bool write = false;
        // Lines of this kind refused since the last one written (only set when write is true).
        std::uint64_t suppressed = 0;
    };

    explicit LogRateLimit(unsigned burst = kBurst, std::chrono::milliseconds interval = kInterval,
                          Clock clock = &std::chrono::steady_clock::now);

    // Whether a line of kind may be written now; takes one token of its bucket when it may.
    Admission admit(std::string_view kind);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
        std::uint64_t suppressed = 0;
    };

    const unsigned mBurst;
    const std::chrono::milliseconds mInterval;
    const Clock mClock;
    std::mutex mMutex;
    std::map<std::string, Bucket, std::less<>> mBuckets;
};

}  // namespace platform
