// The one reader of the families' replies: length, result code and the single trace line.

#include "FamilyTestSupport.h"
#include "Models/DeviceReply.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

namespace {

// Feeds lists of reply elements to DeviceReply under four formats and compares the outcome and the
// trace with a table. A format without a code only needs enough elements. With a code, the code is
// read as soon as it is there: a failure needs nothing more, while a success also needs the full
// count. An exact format checks the whole length before it looks at the code.
constexpr ReplyFormat kValues { "Values_Result", 2 };
// The 2 includes the code itself: "0","7" succeeds, "0" alone is ignored, and "3" alone is already
// a failure.
constexpr ReplyFormat kCounted { "Counted_Result", 2, ReplyCode::ZeroIsSuccess, "Counted failed" };
// The last argument demands exactly two elements, so "5" alone is ignored and not reported as
// failed. Without a failure text, a failure leaves no trace line.
constexpr ReplyFormat kExact { "Exact_Result", 2, ReplyCode::ZeroIsSuccess, nullptr, true };
// The meaning of 0 is reversed here. A text that is no number reads as 0, so "yes" is a failure in
// this format, while "x" is a success in kCounted.
constexpr ReplyFormat kUnlock { "Unlock_Result", 1, ReplyCode::NonzeroIsSuccess, "Unlock failed" };

struct ReplyCase {
    // Explains a failed check and also supplies the test's name.
    const char* why;
    // Points to one of the constants above, which outlive the parameters.
    const ReplyFormat* format;
    QStringList elements;
    DeviceReply::Outcome outcome;
    const char* trace;  // the one line written, null: none
};

using Outcome = DeviceReply::Outcome;

class DeviceReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DeviceReplyTest, ReadsTheLengthThenTheCodeAndTracesOnce)
{
    const ReplyCase& c = GetParam();
    // Has to be in place before the reply is constructed, because reading the reply is what writes
    // the trace.
    TraceCapture trace;
    const DeviceReply reply(*c.format, c.elements);
    EXPECT_EQ(reply.outcome(), c.outcome) << c.why;
    const std::string text = trace.text();
    if (c.trace) {
        EXPECT_EQ(trace.count(c.trace), 1) << c.why << "\n" << text;
        // The check above finds the expected text once; counting the line ends makes sure that no
        // other line was written beside it.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.why << "\n" << text;
    } else {
        EXPECT_TRUE(text.empty()) << c.why << "\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeviceReplyTest,
    ::testing::Values(
        ReplyCase { "values, enough", &kValues, { "a", "b", "c" }, Outcome::Succeeded, nullptr },
        ReplyCase { "values, short", &kValues, { "a" }, Outcome::Ignored, "Values_Result ignored: 1 element(s), 2 expected" },
        ReplyCase { "code 0 with the count", &kCounted, { "0", "7" }, Outcome::Succeeded, nullptr },
        ReplyCase { "a failure needs no value", &kCounted, { "3" }, Outcome::Failed, "Counted failed" },
        ReplyCase { "a text reads as code 0", &kCounted, { "x", "7" }, Outcome::Succeeded, nullptr },
        ReplyCase { "empty: no code", &kCounted, {}, Outcome::Ignored, "Counted_Result ignored: 0 element(s), 1 expected" },
        ReplyCase { "success without the count", &kCounted, { "0" }, Outcome::Ignored,
                    "Counted_Result ignored: 1 element(s), 2 expected" },
        ReplyCase { "exact, failure without a trace line", &kExact, { "5", "1" }, Outcome::Failed, nullptr },
        ReplyCase { "exact, one too many", &kExact, { "0", "1", "2" }, Outcome::Ignored,
                    "Exact_Result ignored: 3 element(s), 2 expected" },
        ReplyCase { "exact, a failure code too short", &kExact, { "5" }, Outcome::Ignored,
                    "Exact_Result ignored: 1 element(s), 2 expected" },
        ReplyCase { "nonzero: any code but 0 is done", &kUnlock, { "2" }, Outcome::Succeeded, nullptr },
        ReplyCase { "nonzero: 0 failed", &kUnlock, { "0" }, Outcome::Failed, "Unlock failed" },
        ReplyCase { "nonzero: a text reads as 0", &kUnlock, { "yes" }, Outcome::Failed, "Unlock failed" },
        ReplyCase { "nonzero: empty", &kUnlock, {}, Outcome::Ignored, "Unlock_Result ignored: 0 element(s), 1 expected" }),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return testing_support::caseName(info.index, info.param.why); });

}  // namespace
