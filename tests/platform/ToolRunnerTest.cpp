/*
 * Runs real programs through runTool and startDetached and checks what comes back: the output, the
 * exit status and the started, timedOut and stopped flags. Several cases give /bin/sh a small
 * script whose "$0" is the argument after the script, so a path reaches the shell without being
 * quoted into its text. Tests that watch for an effect outside the result use a marker file below
 * TMPDIR, which must be set for them.
 */
#include "platform/ToolRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using platform::runTool;
using platform::ToolErrors;

TEST(ToolRunner, PassesEveryArgumentUnchanged)
{
    const std::vector<std::string> nasty { "", "two words", "it's", "$(touch x)", "`id`", "a\nb", "\"q\"", "\\", "é" };
    // printf repeats its format until the arguments run out, so each one gets its own brackets: an
    // empty argument shows as [], and one split in two would add a pair.
    const auto result = runTool("/usr/bin/printf", { "[%s]", nasty[0], nasty[1], nasty[2], nasty[3], nasty[4], nasty[5], nasty[6], nasty[7], nasty[8] });
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "[][two words][it's][$(touch x)][`id`][a\nb][\"q\"][\\][é]");
}

TEST(ToolRunner, ReportsExitCodesSignalsAndMissingPrograms)
{
    EXPECT_EQ(runTool("/bin/sh", { "-c", "exit 3" }).status, 3);
    // The shell replaces $$ by its own process id and kills itself. A death by signal is reported
    // as 128 plus the signal's number, here 137.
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
    // Descriptors 0 to 2 are the standard streams, which a child has in any case, so the check
    // needs a number from 3 up.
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

TEST(ToolRunner, AStopFromAnotherThreadKillsTheToolAndKeepsLaterOnesFromStarting)
{
    const std::string marker = std::string(getenv("TMPDIR")) + "/hanging.pid";
    platform::ToolStop stop;
    platform::ToolResult hanging;
    std::thread worker([&] {
        // exec keeps the process id, so the tool to be killed is the sleep itself and no shell is
        // left waiting for it.
        hanging = runTool("/bin/sh", { "-c", "echo $$ > \"$0\"; exec sleep 100000", marker }, ToolErrors::Inherited, std::nullopt, &stop);
    });
    // Waiting for the marker's content makes sure that the stop meets a running tool; an earlier
    // one would test the refusal to start instead.
    const bool toolRuns = testing_support::waitFor([&] { return !testing_support::readFile(marker).empty(); });
    stop.stop();
    worker.join();
    // Asserted only after the join, because leaving the test with a joinable thread would end the
    // whole program.
    ASSERT_TRUE(toolRuns);
    EXPECT_TRUE(hanging.started);
    EXPECT_TRUE(hanging.stopped);
    EXPECT_FALSE(hanging.timedOut);

    // The stop is not used up by the first tool: a run that gets the same object later is refused
    // before it starts.
    const auto later = runTool("/bin/echo", { "x" }, ToolErrors::Inherited, std::nullopt, &stop);
    EXPECT_FALSE(later.started);
    EXPECT_TRUE(later.stopped);
    EXPECT_EQ(later.output, "");
}

TEST(ToolRunner, TheWaitEndsWithTheToolWhenAProgramItStartedKeepsTheOutputOpen)
{
    const std::string marker = std::string(getenv("TMPDIR")) + "/left-behind.pid";
    // The program left behind ends by itself after a while, so that a wait for it does not hang.
    const auto result = runTool("/bin/sh", { "-c", "sleep 30 & echo $! > \"$0\"; echo done", marker });
    const pid_t leftBehind = pid_t(std::atoi(testing_support::readFile(marker).c_str()));
    ASSERT_GT(leftBehind, 0);
    // The background sleep has inherited the output. If it still lives here, runTool returned when
    // the shell ended and did not wait for the output to be closed.
    EXPECT_TRUE(testing_support::isProcessAlive(leftBehind)) << "the wait lasted as long as the program left behind";
    kill(leftBehind, SIGKILL);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "done\n");
}

TEST(ToolRunner, StartsDetachedPrograms)
{
    const std::string marker = std::string(getenv("TMPDIR")) + "/started";
    ASSERT_TRUE(platform::startDetached("/bin/sh", { "-c", "touch \"$0\"", marker }));
    EXPECT_TRUE(testing_support::waitFor([&] { return access(marker.c_str(), F_OK) == 0; }));
    EXPECT_FALSE(platform::startDetached("/nonexistent/tool", {}));
}
