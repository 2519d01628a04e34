#include "platform/LogRateLimit.h"
#include "platform/LogFile.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using namespace std::chrono_literals;
using platform::LogRateLimit;

namespace {

constexpr uid_t kFlooder = 65534;
constexpr uid_t kThirdUser = 4242;

// A limit of 3 lines at once and one more every second, on a clock the test moves.
class LogRateLimitTest : public testing::Test {
protected:
    // What admit answers for count lines of causer in a row: written or not, and the count carried.
    std::vector<std::pair<bool, std::uint64_t>> admitMany(LogRateLimit::Causer causer, int count)
    {
        std::vector<std::pair<bool, std::uint64_t>> answers;
        for (int line = 0; line < count; ++line) {
            const LogRateLimit::Admission admission = mLimit.admit(causer, "kind", 1);
            answers.emplace_back(admission.write, admission.suppressed);
        }
        return answers;
    }

    std::chrono::steady_clock::time_point mNow {};
    LogRateLimit mLimit { { .burst = 3, .interval = 1s }, [this] { return mNow; } };
};

using Answers = std::vector<std::pair<bool, std::uint64_t>>;

}  // namespace

TEST_F(LogRateLimitTest, ABurstPassesThenRepeatsAreCountedUntilTheNextToken)
{
    EXPECT_EQ(admitMany(kFlooder, 6), (Answers { { true, 0 }, { true, 0 }, { true, 0 }, { false, 0 }, { false, 0 }, { false, 0 } }));
    mNow += 999ms;
    EXPECT_EQ(admitMany(kFlooder, 1), (Answers { { false, 0 } })) << "no whole token yet";
    mNow += 1ms;
    EXPECT_EQ(admitMany(kFlooder, 2), (Answers { { true, 4 }, { false, 0 } })) << "the next line carries the count";
    mNow += 2s;
    EXPECT_EQ(admitMany(kFlooder, 3), (Answers { { true, 1 }, { true, 0 }, { false, 0 } }));
}

TEST_F(LogRateLimitTest, OnlyTheFirstLineHeldBackSaysSo)
{
    admitMany(kFlooder, 3);
    EXPECT_TRUE(mLimit.admit(kFlooder, "kind", 1).firstHeldBack);
    EXPECT_FALSE(mLimit.admit(kFlooder, "kind", 1).firstHeldBack);
    mNow += 1s;
    EXPECT_TRUE(mLimit.admit(kFlooder, "kind", 1).write);
    EXPECT_TRUE(mLimit.admit(kFlooder, "kind", 1).firstHeldBack) << "held back again after a line was written";
}

TEST_F(LogRateLimitTest, TokensNeverPileUpBeyondTheBurst)
{
    admitMany(kFlooder, 3);
    mNow += 1h;
    EXPECT_EQ(admitMany(kFlooder, 4), (Answers { { true, 0 }, { true, 0 }, { true, 0 }, { false, 0 } }));
}

TEST_F(LogRateLimitTest, EachUserHasABudgetOfTheirOwn)
{
    admitMany(kFlooder, 50);
    EXPECT_EQ(admitMany(kThirdUser, 3), (Answers { { true, 0 }, { true, 0 }, { true, 0 } }))
        << "another user's flood leaves this user's burst whole";
    EXPECT_EQ(admitMany(std::nullopt, 3), (Answers { { true, 0 }, { true, 0 }, { true, 0 } }))
        << "lines of unknown cause have a budget of their own";
    EXPECT_EQ(admitMany(std::nullopt, 1), (Answers { { false, 0 } }));
    mNow += 1s;
    EXPECT_EQ(admitMany(kFlooder, 1), (Answers { { true, 47 } })) << "each user's count is their own";
    EXPECT_EQ(admitMany(kThirdUser, 1), (Answers { { true, 0 } }));
    EXPECT_EQ(admitMany(std::nullopt, 1), (Answers { { true, 1 } }));
}

// A flood of one kind of line leaves the user's other kinds, and every kind of another user, their
// whole burst; the user's budget of all kinds (400 bytes at once, then 100 a second: more than one
// kind of lines of 100 bytes takes at its pace) holds back only a user of many kinds, and says so
// once per run.
TEST_F(LogRateLimitTest, AFloodOfOneKindHoldsBackNeitherAnotherKindNorAnotherUser)
{
    LogRateLimit limit { { .burst = 3, .interval = 1s, .causerBurstBytes = 400, .causerBytesPerSecond = 100 },
                         [this] { return mNow; } };
    const auto written = [&](LogRateLimit::Causer causer, std::string_view kind, int count) {
        int passed = 0;
        for (int line = 0; line < count; ++line)
            passed += limit.admit(causer, kind, 100).write ? 1 : 0;
        return passed;
    };
    // One kind alone, at its pace for a minute, is never held back by the budget of all kinds.
    for (int second = 0; second < 60; ++second, mNow += 1s)
        EXPECT_EQ(written(kFlooder, "Renamed drive %s", 50), second == 0 ? 3 : 1) << second;
    EXPECT_EQ(written(kFlooder, "Refused a locale", 1), 1) << "another kind of the same user";
    EXPECT_EQ(written(kThirdUser, "Renamed drive %s", 3), 3) << "the same kind of another user";

    // Many kinds of one user: the budget of all kinds holds them back, telling it once.
    mNow += 1h;
    int told = 0;
    int passed = 0;
    for (int kind = 0; kind < 20; ++kind) {
        const LogRateLimit::Admission admission = limit.admit(kFlooder, "kind " + std::to_string(kind), 100);
        passed += admission.write ? 1 : 0;
        told += admission.firstOverBudget ? 1 : 0;
        EXPECT_FALSE(admission.firstHeldBack) << "no kind of its own is spent";
    }
    EXPECT_EQ(passed, 4);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(written(kThirdUser, "kind 19", 3), 3) << "another user's budget is their own";
    mNow += 1s;
    const LogRateLimit::Admission next = limit.admit(kFlooder, "kind 4", 100);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.suppressed, 1u) << "the kind's line held back by the budget of all kinds is counted";
    EXPECT_TRUE(limit.admit(kFlooder, "kind 5", 100).firstOverBudget) << "told again after a line was written";
}

TEST(LogRateLimitCausers, ManyKindsOfOneUserKeepABoundedNumberOfBucketsAndShareOneBeyond)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { { .burst = 1, .interval = 1s, .maximumKinds = 2 }, [&] { return now; } };
    EXPECT_TRUE(limit.admit(kFlooder, "a", 1).write);
    EXPECT_TRUE(limit.admit(kFlooder, "b", 1).write);
    const LogRateLimit::Admission third = limit.admit(kFlooder, "c", 1);
    EXPECT_TRUE(third.sharedKind);
    EXPECT_TRUE(third.write);
    EXPECT_FALSE(limit.admit(kFlooder, "d", 1).write) << "kinds beyond the kept ones share one bucket";
    EXPECT_EQ(limit.keptKinds(kFlooder), 2u);
    now += 1s;
    EXPECT_FALSE(limit.admit(kFlooder, "e", 1).sharedKind) << "a kept kind filled up again makes room";
    EXPECT_LE(limit.keptKinds(kFlooder), 2u);
}

TEST(LogRateLimitCausers, ManyUsersKeepABoundedNumberOfBucketsAndShareOneBeyond)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { { .burst = 2, .interval = 1s, .maximumCausers = 3 }, [&] { return now; } };
    for (uid_t user = 1; user <= 3; ++user)
        EXPECT_TRUE(limit.admit(user, "kind", 1).write);
    // Every kept bucket is in use: users beyond them share one bucket.
    for (uid_t user = 4; user <= 100; ++user) {
        const LogRateLimit::Admission admission = limit.admit(user, "kind", 1);
        EXPECT_TRUE(admission.shared) << user;
        EXPECT_EQ(admission.write, user < 6) << user;
    }
    EXPECT_EQ(limit.keptCausers(), 3u);
    EXPECT_FALSE(limit.admit(2, "kind", 1).shared) << "a kept user keeps their bucket";

    // Once the kept buckets have filled up again they make room for new users.
    now += 2s;
    const LogRateLimit::Admission later = limit.admit(200, "kind", 1);
    EXPECT_TRUE(later.write);
    EXPECT_FALSE(later.shared);
    EXPECT_LE(limit.keptCausers(), 3u);
}

TEST(LogRateLimitCausers, ABucketThatStillCountsIsKept)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { { .burst = 1, .interval = 1s, .maximumCausers = 1 }, [&] { return now; } };
    EXPECT_TRUE(limit.admit(1, "kind", 1).write);
    EXPECT_FALSE(limit.admit(1, "kind", 1).write);
    now += 1h;
    EXPECT_TRUE(limit.admit(2, "kind", 1).shared) << "user 1's count is not written yet";
    EXPECT_EQ(limit.admit(1, "kind", 1).suppressed, 1u);
    now += 1s;
    EXPECT_FALSE(limit.admit(3, "kind", 1).shared) << "counted out and full again: its place is free";
}
