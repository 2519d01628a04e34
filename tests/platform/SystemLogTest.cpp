#include "platform/LogFile.h"
#include "platform/LogRateLimit.h"
#include "platform/SystemLog.h"
#include "tests/support/CaseNames.h"
#include "tests/support/PeerLineClock.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using platform::kLogQuoteLimit;
using platform::logQuote;
using platform::printableLogText;

namespace {

struct EscapeCase {
    std::string text;
    std::string printable;
    const char* why;
};

const EscapeCase kEscapes[] = {
    { "plain text", "plain text", "nothing to escape" },
    { "line\n", "line", "one final line end is dropped" },
    { "a\nb\rc", "a\\nb\\rc", "line ends as in C" },
    { "Service result Name:\t drive\tname", "Service result Name:\t drive\tname", "a tab stays a tab" },
    { "\x0b\x0c\x08", "\\x0b\\x0c\\x08", "the tab's neighbours among the C0 controls" },
    { std::string("nul\0end", 7), "nul\\x00end", "NUL" },
    { "\x1b[2J\x7f", "\\x1b[2J\\x7f", "escape and DEL" },
    { "caf\xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x9a\x80", "letters beyond ASCII stay" },
    { "\xc2\xa0no-break", "\xc2\xa0no-break", "U+00A0, just above the C1 controls, stays" },
    { "a\xc2\x85" "b", "a\\u0085b", "NEL, a C1 control" },
    { "\xc2\x80\xc2\x9b\xc2\x9f", "\\u0080\\u009b\\u009f", "first, CSI and last of the C1 controls" },
    { "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c", "line and paragraph separators" },
    { "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa", "their neighbours stay" },
    { "a\x9b" "2J", "a\\x9b2J", "a raw 0x9B (CSI of 8-bit terminals)" },
    { "\xff\xfe", "\\xff\\xfe", "bytes that never start UTF-8" },
    { "\xc3", "\\xc3", "a sequence cut short" },
    { "\xc0\x8a", "\\xc0\\x8a", "an overlong line feed" },
    { "\xed\xa0\x80", "\\xed\\xa0\\x80", "an encoded surrogate" },
    { "back\\slash", "back\\slash", "a backslash stays as it is" },
};

void PrintTo(const EscapeCase& test, std::ostream* out)
{
    *out << test.why;
}

std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

class PrintableLogText : public testing::TestWithParam<EscapeCase> {};

}  // namespace

TEST_P(PrintableLogText, EscapesEveryControlCharacter)
{
    EXPECT_EQ(printableLogText(GetParam().text), GetParam().printable) << GetParam().why;
    // Escaped text is escaped already: quoting it again changes nothing.
    EXPECT_EQ(printableLogText(GetParam().printable), GetParam().printable) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(Table, PrintableLogText, testing::ValuesIn(kEscapes),
    [](const testing::TestParamInfo<EscapeCase>& info) { return testing_support::caseName(info.index, info.param.why); });

TEST(LogQuote, CutsLongTextAndGivesItsFullLength)
{
    const std::string atLimit(kLogQuoteLimit, 'a');
    const std::string huge(3 * 1024 * 1024, 'h');
    // "é" (2 bytes), "東" (3 bytes) and "🚀" (4 bytes) each across the limit.
    const std::string twoAcross = std::string(kLogQuoteLimit - 1, 'a') + "\xc3\xa9" "zz";
    const std::string threeAcross = std::string(kLogQuoteLimit - 2, 'a') + "\xe6\x9d\xb1" "zz";
    const std::string fourAcross = std::string(kLogQuoteLimit - 3, 'a') + "\xf0\x9f\x9a\x80" "zz";
    const struct {
        std::string text;
        std::string quoted;
        const char* why;
    } cases[] = {
        { "", "", "empty" },
        { "short name", "short name", "short text as it is" },
        { atLimit, atLimit, "exactly the limit: whole" },
        { atLimit + "b", atLimit + "... (257 bytes)", "one byte more: cut, with the length" },
        { huge, huge.substr(0, kLogQuoteLimit) + "... (3145728 bytes)", "megabytes" },
        { twoAcross, twoAcross.substr(0, kLogQuoteLimit - 1) + "... (259 bytes)", "two-byte sequence left out whole" },
        { threeAcross, threeAcross.substr(0, kLogQuoteLimit - 2) + "... (259 bytes)", "three-byte sequence" },
        { fourAcross, fourAcross.substr(0, kLogQuoteLimit - 3) + "... (259 bytes)", "four-byte sequence" },
        { std::string(kLogQuoteLimit + 10, '\x80'), repeated("\\x80", kLogQuoteLimit) + "... (266 bytes)",
          "no sequence starts near the limit: cut at it" },
        { "a\nb", "a\\nb", "escaped as log lines are" },
        { "a\tb", "a\\tb", "a tab is escaped: the programs' own formats keep theirs, quoted text does not" },
        { std::string(21, '\t') + "x", repeated("\\t", 21) + "x", "a row of tabs cannot push the causer out of sight" },
        { "name\n", "name\\n", "a final line end of the text itself is shown too" },
        { std::string(300, '\n'), repeated("\\n", kLogQuoteLimit) + "... (300 bytes)",
          "cut before escaping: the limit counts the text's own bytes" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(logQuote(test.text), test.quoted) << test.why;
    EXPECT_EQ(logQuote("abcdef", 3), "abc... (6 bytes)") << "a limit of the caller's";
}

namespace {

// Standard error goes to a file of the sandbox while the object lives.
class CapturedStandardError {
public:
    CapturedStandardError()
        : mSaved(dup(STDERR_FILENO))
    {
        const int file = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStandardError()
    {
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
    }
    std::size_t size() const { return std::filesystem::file_size(mPath); }
    std::string text() const { return testing_support::readFile(mPath); }

private:
    const std::string mPath = std::string(getenv("TMPDIR")) + "/standard-error";
    const int mSaved;
};

}  // namespace

// The worst a peer can do: a text that escapes to four times its size, of a kind just as long,
// from a user beyond those counted apart (the longest budget's name) with the longest user id. The
// line written, the count before it, and the notices of its kind and of its user's budget of all
// kinds stay within kLongestPeerLine.
TEST(SystemLogFromPeer, TheLongestLinesAPeerCanCauseStayWithinTheirBound)
{
    using platform::LogRateLimit;
    PeerLineClock clock;
    CapturedStandardError captured;
    // Every budget kept apart is in use, and stays so while the test runs.
    for (uid_t user = 1; user <= LogRateLimit::kMaximumCausers; ++user) {
        for (const char* line : { "first", "second", "third", "fourth" })
            platform::systemLogFromPeer("kind", line, user);
    }
    const uid_t longestUser = std::numeric_limits<uid_t>::max() - 1;
    const std::string text(64 * 1024, '\x01');
    const std::string kind = text;
    // What one call adds to the log.
    const auto written = [&](std::string_view ofKind) {
        const std::size_t before = captured.size();
        platform::systemLogFromPeer(ofKind, text, longestUser);
        return captured.text().substr(before);
    };
    for (unsigned line = 0; line < LogRateLimit::kBurst; ++line)
        written(kind);
    std::string budgetNotice;
    for (int line = 0; line < 1000 && budgetNotice.empty(); ++line) {
        if (const std::string added = written("another kind"); added.find("Further lines suppressed") != std::string::npos)
            budgetNotice = added;
    }
    ASSERT_NE(budgetNotice.find("] Further lines suppressed (caused by users beyond the"), std::string::npos) << budgetNotice;
    const std::string kindNotice = written(kind);
    ASSERT_NE(kindNotice.find("] Further similar lines suppressed (caused by users beyond the"), std::string::npos) << kindNotice;
    ASSERT_NE(kindNotice.find("; kind \\x01"), std::string::npos) << kindNotice;
    clock.advance(2 * LogRateLimit::kInterval);
    const std::string counted = written(kind);
    ASSERT_NE(counted.find("] 1 similar lines suppressed (caused by users beyond the"), std::string::npos) << counted;
    ASSERT_NE(counted.find("... (cut) (caused by user " + std::to_string(longestUser) + ")\n"), std::string::npos)
        << counted.substr(counted.size() - 200);
    // The bound allows program names of up to 40 bytes on each of the four lines.
    const std::size_t shorterName = 40 - std::min<std::size_t>(40, platform::processName().size());
    EXPECT_LE(budgetNotice.size() + kindNotice.size() + counted.size() + 4 * shorterName, platform::kLongestPeerLine);
}

// What one user can cause in an hour, as fast as the budgets let them and at the longest lines, in
// their own budget and in the one of unknown cause, stays below the size at which the trace file is
// renewed, however many kinds of line they make (one, as many as are kept apart, far more).
TEST(SystemLogFromPeer, OneUserCannotRenewTheTraceFileWithinAnHourWhateverKindsOfLineTheyMake)
{
    using namespace std::chrono_literals;
    using platform::LogRateLimit;
    PeerLineClock clock;
    CapturedStandardError captured;
    // Longer than the longest text: every line written is cut to the longest.
    const std::string longest(platform::kLongestPeerText + 1, 'x');
    uid_t flooder = 70'000;
    for (const int kinds : { 1, static_cast<int>(LogRateLimit::kMaximumKinds), 300 }) {
        clock.advance(1h);  // every budget full again
        std::vector<std::string> names;
        for (int kind = 0; kind < kinds; ++kind)
            names.push_back("kind " + std::to_string(kind) + " %s");
        const int tries = kinds == 1 ? static_cast<int>(LogRateLimit::kBurst) : 1;
        const std::size_t before = captured.size();
        for (auto elapsed = 0s; elapsed < 1h; elapsed += 15s, clock.advance(15s)) {
            for (const std::string& kind : names) {
                for (int line = 0; line < tries; ++line) {
                    platform::systemLogFromPeer(kind, longest, flooder);
                    platform::systemLogFromPeer(kind, longest, std::nullopt);
                }
            }
        }
        const std::size_t grown = captured.size() - before;
        EXPECT_GT(grown, platform::kLogFileLimit / 2) << kinds << " kinds: the flood filled its budgets";
        EXPECT_LT(grown, platform::kLogFileLimit) << kinds << " kinds";
        ++flooder;
    }
}
