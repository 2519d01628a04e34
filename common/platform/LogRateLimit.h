#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Budgets for log lines that users cause, kept apart by user and by kind of line (a fixed text of
// the code: a format, or a name its caller gives). Each kind of each user is a token bucket:
// burst lines written at once, then one more every interval; lines beyond that are refused and
// counted, and the next line of that kind let through carries their count. Over all their kinds
// each user also has a budget of bytes (causerBurstBytes at once, then causerBytesPerSecond), so
// that however many kinds a user can make, what they cause stays bounded; the figures of the
// process-wide limit are chosen so that one kind alone never empties it, so a flood of one kind
// holds back neither another kind of the same user nor anything of another user. Lines of unknown
// cause are one more user. Any thread may call it.
//
// Budgets are kept for at most maximumCausers users at once, and at most maximumKinds kinds per
// user. A budget that has filled up again and counts nothing is as good as a new one and makes
// room; while every kept one is still in use, further users share one more budget, and a user's
// further kinds share one more bucket of that user.
class LogRateLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The user whose doing a line is; none when unknown.
    using Causer = std::optional<uid_t>;

    // The pace of one kind of the process-wide limit of systemLogFromPeer (platform/SystemLog.h tells
    // why these figures, and the byte budget it adds).
    static constexpr unsigned kBurst = 60;
    static constexpr std::chrono::milliseconds kInterval { 15'000 };
    static constexpr std::size_t kMaximumCausers = 256;
    static constexpr std::size_t kMaximumKinds = 64;

    struct Limits {
        unsigned burst = kBurst;
        std::chrono::milliseconds interval = kInterval;
        std::uint64_t causerBurstBytes = UINT64_MAX;
        std::uint64_t causerBytesPerSecond = UINT64_MAX;
        std::size_t maximumCausers = kMaximumCausers;
        std::size_t maximumKinds = kMaximumKinds;
    };

    struct Admission {
        bool write = false;
        // Lines of the kind refused since the last one of it written (only set when write is true).
        std::uint64_t suppressed = 0;
        // The kind's own bucket refused its first line since the last one of it written (only set
        // when write is false): the caller tells so once.
        bool firstHeldBack = false;
        // The user's byte budget refused their first line since the last one of theirs written (only
        // set when write is false): the caller tells so once.
        bool firstOverBudget = false;
        // Charged to the budget that users beyond maximumCausers share.
        bool shared = false;
        // Charged to the bucket that the user's kinds beyond maximumKinds share.
        bool sharedKind = false;
    };

    explicit LogRateLimit(Limits limits, Clock clock = &std::chrono::steady_clock::now);

    // Whether a line of kind that causer caused, costing bytes of the causer's byte budget, may be
    // written now; takes a token of the kind and the bytes when it may. A line costing more than
    // the whole byte budget is never written.
    Admission admit(Causer causer, std::string_view kind, std::uint64_t bytes);

    // Takes bytes from the byte budget that causer's lines were last charged to, for what comes with
    // a line (its count, a notice), even beyond what it holds: the next line then waits until it
    // has filled up again.
    void charge(Causer causer, std::uint64_t bytes);

    // How many users have a budget of their own now.
    std::size_t keptCausers() const;
    // How many kinds of causer have a bucket of their own now.
    std::size_t keptKinds(Causer causer) const;

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
        std::uint64_t suppressed = 0;
    };
    struct CauserBudget {
        double bytes = 0;
        std::chrono::steady_clock::time_point filled;
        bool overBudget = false;
        std::map<std::string, Bucket, std::less<>> kinds;
        std::optional<Bucket> sharedKind;
    };
    using TimePoint = std::chrono::steady_clock::time_point;

    // The causer's budget, made (or the shared one chosen) when it has none.
    CauserBudget& budgetOf(Causer causer, TimePoint now, bool& shared);
    // The kind's bucket of budget, made (or the shared one chosen) when it has none.
    Bucket& bucketOf(CauserBudget& budget, std::string_view kind, TimePoint now, bool& shared);
    void refill(Bucket& bucket, TimePoint now) const;
    void refill(CauserBudget& budget, TimePoint now) const;
    bool isIdle(Bucket& bucket, TimePoint now) const;
    bool isIdle(CauserBudget& budget, TimePoint now) const;
    CauserBudget newBudget(TimePoint now) const;
    Bucket newBucket(TimePoint now) const;

    const Limits mLimits;
    const Clock mClock;
    mutable std::mutex mMutex;
    std::map<Causer, CauserBudget> mBudgets;
    std::optional<CauserBudget> mShared;
};

}  // namespace platform
