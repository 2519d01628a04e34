/*
 * Checks where log lines go with and without a hook. Each test passes a function that logs to a
 * helper capturing standard error, while the hook appends what it gets to a global list. The hook
 * is process-wide, so the fixture empties the list before each test and removes the hook
 * afterwards.
 */
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using platform::LogLevel;

namespace {

std::vector<std::pair<LogLevel, std::string>> gReceived;

void recordLine(LogLevel level, std::string_view line)
{
    // The view is copied into a string because the text it refers to need not outlive the call.
    gReceived.emplace_back(level, std::string(line));
}

// What reaches standard error while lines are logged without a hook.
std::string standardErrorOf(void (*logLines)())
{
    testing::internal::CaptureStderr();
    logLines();
    return testing::internal::GetCapturedStderr();
}

class PlatformLog : public testing::Test {
protected:
    void SetUp() override { gReceived.clear(); }
    void TearDown() override { platform::setLogHook(nullptr); }
};

}  // namespace

TEST_F(PlatformLog, WithoutAHookNoticesGoToTheSystemLogAndTraceLinesNowhere)
{
    const std::string written = standardErrorOf([] {
        platform::logTrace("trace %d", 1);
        platform::logNotice("notice %s", "two");
    });
    EXPECT_EQ(written.find("trace 1"), std::string::npos) << written;
    EXPECT_NE(written.find("notice two\n"), std::string::npos) << written;
}

TEST_F(PlatformLog, TheHookTakesEveryLineWithItsLevelAndNothingElseIsWritten)
{
    platform::setLogHook(recordLine);
    const std::string written = standardErrorOf([] {
        platform::logTrace("claiming %s", "sdb");
        platform::logNotice("%d%% done", 50);
    });
    EXPECT_EQ(written, "");
    EXPECT_EQ(gReceived, (std::vector<std::pair<LogLevel, std::string>> {
        { LogLevel::Trace, "claiming sdb" }, { LogLevel::Notice, "50% done" } }));

    platform::setLogHook(nullptr);
    EXPECT_NE(standardErrorOf([] { platform::logNotice("back to the default"); }).find("back to the default"),
        std::string::npos);
    // Still the two lines from before: the removed hook did not receive the third.
    EXPECT_EQ(gReceived.size(), 2u);
}
