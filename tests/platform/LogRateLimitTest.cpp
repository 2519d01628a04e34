#include "platform/LogRateLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using namespace std::chrono_literals;
using platform::LogRateLimit;

namespace {

// A limit of 3 lines at once and one more every second, on a clock the test moves.
class LogRateLimitTest : public testing::Test {
protected:
    // What admit answers for count lines of kind in a row: written or not, and the count carried.
    std::vector<std::pair<bool, std::uint64_t>> admitMany(const char* kind, int count)
    {
        std::vector<std::pair<bool, std::uint64_t>> answers;
        for (int line = 0; line < count; ++line) {
            const LogRateLimit::Admission admission = mLimit.admit(kind);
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
    EXPECT_EQ(admitMany("refused", 6), (Answers { { true, 0 }, { true, 0 }, { true, 0 }, { false, 0 }, { false, 0 }, { false, 0 } }));
    mNow += 999ms;
    EXPECT_EQ(admitMany("refused", 1), (Answers { { false, 0 } })) << "no whole token yet";
    mNow += 1ms;
    EXPECT_EQ(admitMany("refused", 2), (Answers { { true, 4 }, { false, 0 } })) << "the next line carries the count";
    mNow += 2s;
    EXPECT_EQ(admitMany("refused", 3), (Answers { { true, 1 }, { true, 0 }, { false, 0 } }));
}

TEST_F(LogRateLimitTest, TokensNeverPileUpBeyondTheBurst)
{
    admitMany("dropped", 3);
    mNow += 1h;
    EXPECT_EQ(admitMany("dropped", 4), (Answers { { true, 0 }, { true, 0 }, { true, 0 }, { false, 0 } }));
}

TEST_F(LogRateLimitTest, EachKindHasItsOwnBucket)
{
    admitMany("refused", 5);
    EXPECT_EQ(admitMany("dropped", 3), (Answers { { true, 0 }, { true, 0 }, { true, 0 } }));
    mNow += 1s;
    EXPECT_EQ(admitMany("refused", 1), (Answers { { true, 2 } }));
    EXPECT_EQ(admitMany("dropped", 1), (Answers { { true, 0 } }));
}
