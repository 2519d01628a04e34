// Both roads from a client program to the launcher, across real processes: the manager runs the
// launcher and reads its reply; any other program writes a command file that the agent runs.

#include "launcher/mac/LauncherClient.h"
#include "LauncherFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


// POSIX leaves this declaration to the program. Passing it to posix_spawn hands on TMPDIR, so the
// watcher and its children use the same folders as the test.
extern char** environ;

using namespace launcher_fixture;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Adds an installed manager bundle to the clean sandbox. No launcher path is stored yet; tests
// that take the manager's road do that themselves.
class LauncherRoundTrip : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        // Must follow the base SetUp, which would wipe the bundle again.
        bundle = installManagerApplication();
    }

    // The command word followed by the tricky arguments: what the launcher must receive.
    std::vector<std::string> trickyCommand() const
    {
        std::vector<std::string> command { "SetEventAction" };
        for (const std::string& argument : trickyArguments())
            command.push_back(argument);
        return command;
    }

    std::string bundle;
};

}  // namespace

TEST_F(LauncherRoundTrip, ManagerPassesEveryArgumentUnchangedAndReadsTheReply)
{
    storeLauncherPath(bundledLauncher(bundle));
    // The reply holds three ended lines, the third empty, and a tail without newline that must not
    // be reported.
    setLauncherReply("*OK*\nGrüße \"x\"\n\nno newline");
    const auto command = trickyCommand();

    // This is the probe program copied into the bundle. The same program run from the build folder
    // takes the command file road instead, so the place it runs from makes the difference.
    const auto result = run(managerExecutable(bundle), command);

    ASSERT_EQ(result.status, 0);
    EXPECT_THAT(probeLines(result.output), ElementsAre("*OK*", "Grüße \"x\"", ""));
    EXPECT_THAT(launcherCalls(), ElementsAre(command));
    // A marker would mean that a shell had interpreted one of the arguments on the way.
    EXPECT_THAT(markersCreated(), IsEmpty());
    EXPECT_THAT(launchFolderNames(), IsEmpty()) << "the manager writes no command file";
}

TEST_F(LauncherRoundTrip, ManagerGetsNoLinesFromAnEmptyReplyOrWithoutALauncherPath)
{
    auto result = run(managerExecutable(bundle), { "GetActionsList" });
    EXPECT_EQ(result.output, "") << "no launcher path stored";
    // Empty output alone would not tell the two halves apart: here the launcher must not have run,
    // while below it runs once and prints nothing.
    EXPECT_THAT(launcherCalls(), IsEmpty());

    storeLauncherPath(bundledLauncher(bundle));
    result = run(managerExecutable(bundle), { "GetActionsList" });
    EXPECT_EQ(result.output, "") << "the launcher printed nothing";
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("GetActionsList")));
}

TEST_F(LauncherRoundTrip, CommandFileCarriesEveryArgumentToTheLauncherThroughTheAgent)
{
    const auto command = trickyCommand();
    // A reply is prepared although none may arrive, so the empty client output below shows that it
    // is not passed on, rather than that there was none.
    setLauncherReply("*OK*\n");

    const auto client = run(probeProgram(), command);
    ASSERT_EQ(client.status, 0);
    EXPECT_EQ(client.output, "") << "other programs get no reply";
    ASSERT_EQ(launchFolderNames().size(), 1u);
    // At this point the command only waits in the folder; the launcher is first run by the agent
    // below.
    EXPECT_THAT(launcherCalls(), IsEmpty());

    EXPECT_EQ(run(agentProgram()).status, 0);

    EXPECT_THAT(launcherCalls(), ElementsAre(command));
    EXPECT_THAT(launchFolderNames(), IsEmpty());
    EXPECT_THAT(markersCreated(), IsEmpty());
}

TEST_F(LauncherRoundTrip, AgentRunsEveryWaitingCommandOnce)
{
    std::vector<std::string> ignored;
    // Sent from the test process itself, which is not the manager, so each of the two calls leaves
    // a command file.
    SendCommandToLauncher("ExecuteForEvent", { "SN1", "Event_ButtonClicked" , "encrypted" }, ignored);
    SendButtonEventToLauncher("SN2", "Event_ButtonClicked_Long", "notEncrypted", "5");

    EXPECT_EQ(run(agentProgram()).status, 0);
    // The second run must find nothing left to do. If the first had left a file behind, its
    // command would be recorded twice.
    EXPECT_EQ(run(agentProgram()).status, 0);

    // The order is left open because the recorded calls cannot be put in the order of their runs.
    // The second entry shows that the button event function supplies the command word itself.
    EXPECT_THAT(launcherCalls(), testing::UnorderedElementsAre(
        ElementsAre("ExecuteForEvent", "SN1", "Event_ButtonClicked", "encrypted"),
        ElementsAre("ExecuteForEvent", "SN2", "Event_ButtonClicked_Long", "notEncrypted", "5")));
}

TEST_F(LauncherRoundTrip, WatcherStartsTheAgentWhenACommandFileArrives)
{
    const std::string script = testing_support::buildFolder() + "/common/launcher/launcher-agent/watch-launch-folder";
    char* argv[] = { const_cast<char*>(script.c_str()), nullptr };
    pid_t watcher = -1;
    ASSERT_EQ(posix_spawn(&watcher, script.c_str(), nullptr, nullptr, argv, environ), 0);

    std::vector<std::string> ignored;
    // Sent without waiting for the watcher to be ready, so the file may land before or after it
    // begins to watch.
    SendCommandToLauncher("GetActionsList", {}, ignored);
    // Waits for the watcher's agent run.
    testing_support::waitFor([&] { return !launcherCalls().empty() && launchFolderNames().empty(); });

    // The watcher is stopped and reaped before the checks, so a failed expectation does not leave
    // it running. A wait that ran out shows up in these checks.
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
    EXPECT_THAT(launcherCalls(), ElementsAre(ElementsAre("GetActionsList")));
    EXPECT_THAT(launchFolderNames(), IsEmpty());
}
