/*
 * Decides under one mutex whether a log line may be written, by charging two budgets that refill
 * with time: tokens of the line's kind and bytes of its causer. An admission first finds or makes
 * the causer's budget, then the kind's bucket inside it, refills both up to now, and takes from
 * them only when both suffice. No timer runs: a budget is brought up to date when a line is
 * checked against it or when a full map is searched for idle entries to drop.
 */
#include "LogRateLimit.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

namespace {

// What a bucket of capacity holds after elapsed at rate per second, starting from held.
double filledUp(double held, double capacity, double perSecond, std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // A negative held, left by charge, is paid off first. With burst 60 and an interval of 15 s,
    // 45 s add 3 tokens, and never beyond 60.
    return seconds <= 0 ? held : std::min(capacity, held + seconds * perSecond);
}

// Removes every entry of map whose value is idle (which may refill it first).
template <typename Map, typename Idle>
void removeIdle(Map& map, const Idle& idle)
{
    for (auto entry = map.begin(); entry != map.end();)
        entry = idle(entry->second) ? map.erase(entry) : std::next(entry);
}

}  // namespace

LogRateLimit::LogRateLimit(Limits limits, Clock clock)
    : mLimits([&] {
        // A burst of 0 would never let a bucket reach the one token a line needs, and an interval
        // of 0 would divide by zero in refill.
        limits.burst = std::max(1u, limits.burst);
        limits.interval = std::max(std::chrono::milliseconds(1), limits.interval);
        return limits;
    }())
    , mClock(std::move(clock))
{
}

LogRateLimit::Admission LogRateLimit::admit(Causer causer, std::string_view kind, std::uint64_t bytes)
{
    // Read before the lock, so a thread that waited may bring a time older than the budget's last
    // refill; filledUp then adds nothing.
    const auto now = mClock();
    const std::lock_guard lock(mMutex);
    Admission admission;
    CauserBudget& budget = budgetOf(causer, now, admission.shared);
    Bucket& bucket = bucketOf(budget, kind, now, admission.sharedKind);
    refill(budget, now);
    refill(bucket, now);
    if (bucket.tokens < 1) {
        admission.firstHeldBack = bucket.suppressed++ == 0;
        return admission;
    }
    // The kind keeps its token here, but the refused line still counts in its bucket. The flag
    // stays set until some line of this budget is written, so only the first refusal reports it.
    if (budget.bytes < static_cast<double>(bytes)) {
        ++bucket.suppressed;
        admission.firstOverBudget = !std::exchange(budget.overBudget, true);
        return admission;
    }
    bucket.tokens -= 1;
    budget.bytes -= static_cast<double>(bytes);
    budget.overBudget = false;
    admission.write = true;
    admission.suppressed = std::exchange(bucket.suppressed, 0);
    return admission;
}

void LogRateLimit::charge(Causer causer, std::uint64_t bytes)
{
    const std::lock_guard lock(mMutex);
    const auto found = mBudgets.find(causer);
    // Makes no budget and refills none; without an own or a shared one the charge is dropped.
    CauserBudget* budget = found != mBudgets.end() ? &found->second : mShared ? &*mShared : nullptr;
    if (budget)
        budget->bytes -= static_cast<double>(bytes);
}

std::size_t LogRateLimit::keptCausers() const
{
    const std::lock_guard lock(mMutex);
    return mBudgets.size();
}

std::size_t LogRateLimit::keptKinds(Causer causer) const
{
    const std::lock_guard lock(mMutex);
    const auto found = mBudgets.find(causer);
    return found == mBudgets.end() ? 0 : found->second.kinds.size();
}

LogRateLimit::CauserBudget& LogRateLimit::budgetOf(Causer causer, TimePoint now, bool& shared)
{
    if (const auto found = mBudgets.find(causer); found != mBudgets.end())
        return found->second;
    // Searched only when the map is full. Dropping an idle budget loses nothing, since a new one
    // starts just as full.
    if (mBudgets.size() >= mLimits.maximumCausers)
        removeIdle(mBudgets, [&](CauserBudget& budget) { return isIdle(budget, now); });
    if (mBudgets.size() < mLimits.maximumCausers)
        return mBudgets.emplace(causer, newBudget(now)).first->second;
    shared = true;
    if (!mShared)
        mShared = newBudget(now);
    return *mShared;
}

LogRateLimit::Bucket& LogRateLimit::bucketOf(CauserBudget& budget, std::string_view kind, TimePoint now, bool& shared)
{
    if (const auto found = budget.kinds.find(kind); found != budget.kinds.end())
        return found->second;
    if (budget.kinds.size() >= mLimits.maximumKinds)
        removeIdle(budget.kinds, [&](Bucket& bucket) { return isIdle(bucket, now); });
    if (budget.kinds.size() < mLimits.maximumKinds)
        return budget.kinds.emplace(std::string(kind), newBucket(now)).first->second;
    shared = true;
    if (!budget.sharedKind)
        budget.sharedKind = newBucket(now);
    return *budget.sharedKind;
}

void LogRateLimit::refill(Bucket& bucket, TimePoint now) const
{
    const double perSecond = 1.0 / std::chrono::duration<double>(mLimits.interval).count();
    bucket.tokens = filledUp(bucket.tokens, mLimits.burst, perSecond, now - bucket.filled);
    // Never moves back, or an older now would let the same time be credited twice.
    bucket.filled = std::max(bucket.filled, now);
}

void LogRateLimit::refill(CauserBudget& budget, TimePoint now) const
{
    budget.bytes = filledUp(budget.bytes, static_cast<double>(mLimits.causerBurstBytes),
                            static_cast<double>(mLimits.causerBytesPerSecond), now - budget.filled);
    budget.filled = std::max(budget.filled, now);
}

bool LogRateLimit::isIdle(Bucket& bucket, TimePoint now) const
{
    refill(bucket, now);
    return bucket.suppressed == 0 && bucket.tokens >= mLimits.burst;
}

bool LogRateLimit::isIdle(CauserBudget& budget, TimePoint now) const
{
    refill(budget, now);
    // Debt and a reported overrun must be kept: a fresh budget would forgive the one and report
    // the other again.
    if (budget.overBudget || budget.bytes < static_cast<double>(mLimits.causerBurstBytes))
        return false;
    if (budget.sharedKind && !isIdle(*budget.sharedKind, now))
        return false;
    return std::all_of(budget.kinds.begin(), budget.kinds.end(), [&](auto& entry) { return isIdle(entry.second, now); });
}

LogRateLimit::CauserBudget LogRateLimit::newBudget(TimePoint now) const
{
    return CauserBudget { static_cast<double>(mLimits.causerBurstBytes), now, false, {}, std::nullopt };
}

LogRateLimit::Bucket LogRateLimit::newBucket(TimePoint now) const
{
    return Bucket { static_cast<double>(mLimits.burst), now, 0 };
}

}  // namespace platform
