#include "platform/ToolRunner.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using platform::runTool;
using platform::ToolErrors;

TEST(ToolRunner, PassesEveryArgumentUnchanged)
{
    const std::vector<std::string> nasty { "", "two words", "it's", "$(touch x)", "`id`", "a\nb", "\"q\"", "\\", "é" };
    const auto result = runTool("/usr/bin/printf", { "[%s]", nasty[0], nasty[1], nasty[2], nasty[3], nasty[4], nasty[5], nasty[6], nasty[7], nasty[8] });
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "[][two words][it's][$(touch x)][`id`][a\nb][\"q\"][\\][é]");
}

TEST(ToolRunner, ReportsExitCodesSignalsAndMissingPrograms)
{
    EXPECT_EQ(runTool("/bin/sh", { "-c", "exit 3" }).status, 3);
    EXPECT_EQ(runTool("/bin/sh", { "-c", "kill -9 $$" }).status, 128 + 9);
    const auto missing = runTool("/nonexistent/tool", {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.status, -1);
}

TEST(ToolRunner, MergesOrDiscardsStandardError)
{
    EXPECT_EQ(runTool("/bin/sh", { "-c", "echo out; echo err >&2" }, ToolErrors::Merged).output, "out\nerr\n");
    EXPECT_EQ(runTool("/bin/sh", { "-c", "echo out; echo err >&2" }, ToolErrors::Discarded).output, "out\n");
}

TEST(ToolRunner, ChildInheritsNoOtherDescriptor)
{
    const int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(fd, 3);
    const auto result = runTool("/bin/sh", { "-c", "ls /proc/self/fd" });
    close(fd);
    EXPECT_EQ(result.output.find(std::to_string(fd) + "\n"), std::string::npos) << result.output;
}

TEST(ToolRunner, TimeOutKillsTheTool)
{
    const auto result = runTool("/bin/sleep", { "5" }, ToolErrors::Inherited, std::chrono::milliseconds(100));
    EXPECT_TRUE(result.timedOut);
}

TEST(ToolRunner, StartsDetachedPrograms)
{
    const std::string marker = std::string(getenv("TMPDIR")) + "/started";
    ASSERT_TRUE(platform::startDetached("/bin/sh", { "-c", "touch \"$0\"", marker }));
    EXPECT_TRUE(testing_support::waitFor([&] { return access(marker.c_str(), F_OK) == 0; }));
    EXPECT_FALSE(platform::startDetached("/nonexistent/tool", {}));
}
