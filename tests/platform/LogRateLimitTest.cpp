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
            const LogRateLimit::Admission admission = mLimit.admit(causer);
            answers.emplace_back(admission.write, admission.suppressed);
        }
        return answers;
    }

    std::chrono::steady_clock::time_point mNow {};
    LogRateLimit mLimit { 3, 1s, [this] { return mNow; } };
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
    EXPECT_TRUE(mLimit.admit(kFlooder).firstHeldBack);
    EXPECT_FALSE(mLimit.admit(kFlooder).firstHeldBack);
    mNow += 1s;
    EXPECT_TRUE(mLimit.admit(kFlooder).write);
    EXPECT_TRUE(mLimit.admit(kFlooder).firstHeldBack) << "held back again after a line was written";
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

TEST(LogRateLimitCausers, ManyUsersKeepABoundedNumberOfBucketsAndShareOneBeyond)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { 2, 1s, [&] { return now; }, 3 };
    for (uid_t user = 1; user <= 3; ++user)
        EXPECT_TRUE(limit.admit(user).write);
    // Every kept bucket is in use: users beyond them share one bucket.
    for (uid_t user = 4; user <= 100; ++user) {
        const LogRateLimit::Admission admission = limit.admit(user);
        EXPECT_TRUE(admission.shared) << user;
        EXPECT_EQ(admission.write, user < 6) << user;
    }
    EXPECT_EQ(limit.keptCausers(), 3u);
    EXPECT_FALSE(limit.admit(2).shared) << "a kept user keeps their bucket";

    // Once the kept buckets have filled up again they make room for new users.
    now += 2s;
    const LogRateLimit::Admission later = limit.admit(200);
    EXPECT_TRUE(later.write);
    EXPECT_FALSE(later.shared);
    EXPECT_LE(limit.keptCausers(), 3u);
}

TEST(LogRateLimitCausers, ABucketThatStillCountsIsKept)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { 1, 1s, [&] { return now; }, 1 };
    EXPECT_TRUE(limit.admit(1).write);
    EXPECT_FALSE(limit.admit(1).write);
    now += 1h;
    EXPECT_TRUE(limit.admit(2).shared) << "user 1's count is not written yet";
    EXPECT_EQ(limit.admit(1).suppressed, 1u);
    now += 1s;
    EXPECT_FALSE(limit.admit(3).shared) << "counted out and full again: its place is free";
}

// The process-wide figures hold one user below the trace file's size for an hour: a user who
// causes lines as fast as they can, of their own and of unknown cause, at the longest a line of
// theirs can be.
TEST(LogRateLimitCausers, OneUserCannotRenewTheTraceFileWithinAnHour)
{
    std::chrono::steady_clock::time_point now {};
    LogRateLimit limit { LogRateLimit::kBurst, LogRateLimit::kInterval, [&] { return now; } };
    std::uint64_t lines = 0;
    for (const auto end = now + 1h; now < end; now += 10ms) {
        for (const LogRateLimit::Causer causer : { LogRateLimit::Causer(kFlooder), LogRateLimit::Causer() }) {
            const LogRateLimit::Admission admission = limit.admit(causer);
            lines += admission.write ? 1 : 0;
        }
    }
    EXPECT_LT(lines * platform::kLongestPeerLine, platform::kLogFileLimit) << lines << " lines";
}
