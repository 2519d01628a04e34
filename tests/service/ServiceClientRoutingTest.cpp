// Answers and broadcasts of the device service reach each client at its own socket: clients of
// other users, clients that never registered, clients that restarted, and clients that outlived a
// restart of the service. Over the real transport, with the real program.
#include "ForeignClient.h"
#include "RecordingClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ServiceProcess.h"

#include "dispatcher/DispatcherPort.h"
#include "service/DriveRecord.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace service;
using Strings = std::vector<std::string>;

namespace {

// Another user, simulated by a socket of a uid that is not ours in that uid's port folder "user-<uid>".
constexpr const char* kNeedsRoot = "only root can give a socket to another user";
uid_t otherUser()
{
    return geteuid() + 1000;
}

// The same program for every user of a test.
std::string programName()
{
    return "/Applications/Zerva Drivestead.app/Contents/MacOS/Zerva Drivestead-" + std::to_string(getpid());
}

class ServiceClientRouting : public testing::Test {
protected:
    void SetUp() override
    {
        mScenario = ServiceProcess::writeScenario({ mDrive });
        startService();
    }
    void startService()
    {
        mService = std::make_unique<ServiceProcess>(mScenario);
        ASSERT_TRUE(mService->start()) << mService->log();
    }
    // Renames drive "8", which every registered client hears as "Notification_DeviceNameChanged".
    void rename(const std::string& name)
    {
        ASSERT_EQ(mService->control("Control_SetValue", { "8", "Name", name }).at(0), "1");
    }
    // The drive's name asked by client; the answer also comes after every broadcast sent before it.
    static std::string nameAskedBy(ForeignClient& client)
    {
        const auto reply = client.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result");
        return reply && !reply->getArguments().empty() ? reply->getArguments()[0] : std::string("(no answer)");
    }
    static std::string nameAskedBy(RecordingClient& client)
    {
        RecordingClient::Received reply;
        if (!client.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result", reply) || reply.arguments.empty())
            return "(no answer)";
        return reply.arguments[0];
    }

    const DriveRecord mDrive = makeDrive(DriveFamily::Standard, "8", 4);
    std::string mScenario;
    std::unique_ptr<ServiceProcess> mService;
};

}  // namespace

TEST_F(ServiceClientRouting, AnotherUsersClientIsAnsweredWithoutRegistering)
{
    ForeignClient client(programName(), otherUser());
    if (!client.isBound())
        GTEST_SKIP() << kNeedsRoot;
    EXPECT_EQ(nameAskedBy(client), mDrive.name);
    const auto devices = client.call("Object_DeviceController", "Command_SendMePresentDevices", {},
                                     "Notification_DeviceAppeared");
    ASSERT_TRUE(devices.has_value());
    EXPECT_EQ(devices->getArguments().at(0), "8");
    const auto unknown = client.call("NoSuchObject", "Command_GetDeviceName", {}, "Error_NoSuchObject");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->getArguments(), (Strings { "Command_GetDeviceName", "NoSuchObject" }));
}

TEST_F(ServiceClientRouting, AClientRunByAnotherRealUserIsAnswered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a client as another user";
    // The other user may pass through the sandbox to the ports folder, and no further.
    const int result = testing_support::runAsNobody([&] {
        ForeignClient client(programName(), getuid());
        if (!client.isBound())
            return testing_support::kNobodyUnavailable;
        return nameAskedBy(client) == mDrive.name ? 0 : 1;
    });
    if (result == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(result, 0) << "the other user's client was not answered";
}

TEST_F(ServiceClientRouting, TwoUsersOfOneProgramEachGetTheirOwnBroadcastsOnce)
{
    RecordingClient mine("DeviceArrayDispatcherObject", programName());
    ForeignClient theirs(programName(), otherUser());
    if (!theirs.isBound())
        GTEST_SKIP() << kNeedsRoot;
    ASSERT_TRUE(mine.registerForNotifications());
    ASSERT_TRUE(theirs.registerForNotifications());

    rename("Renamed");
    ASSERT_TRUE(mine.waitForCount("Notification_DeviceNameChanged", 1));
    ASSERT_TRUE(theirs.waitForCount("Notification_DeviceNameChanged", 1));
    EXPECT_EQ(nameAskedBy(mine), "Renamed");
    EXPECT_EQ(nameAskedBy(theirs), "Renamed");
    EXPECT_EQ(mine.count("Notification_DeviceNameChanged"), 1u);
    EXPECT_EQ(theirs.count("Notification_DeviceNameChanged"), 1u);
    EXPECT_EQ(mine.count("Command_RegisterNotificationObject_Result"), 1u);
    EXPECT_EQ(theirs.count("Command_RegisterNotificationObject_Result"), 1u);
}

TEST_F(ServiceClientRouting, AClientThatRestartsGetsEachBroadcastOnce)
{
    // The first run ends without deregistering, as a crash would; the second binds the same socket.
    auto client = std::make_unique<RecordingClient>("DeviceArrayDispatcherObject", programName());
    ASSERT_TRUE(client->registerForNotifications());
    client.reset();
    client = std::make_unique<RecordingClient>("DeviceArrayDispatcherObject", programName());
    ASSERT_TRUE(client->registerForNotifications());

    for (const std::string name : { "First", "Second" })
        rename(name);
    ASSERT_TRUE(client->waitForCount("Notification_DeviceNameChanged", 2));
    EXPECT_EQ(nameAskedBy(*client), "Second");
    EXPECT_EQ(client->count("Notification_DeviceNameChanged"), 2u);
}

TEST_F(ServiceClientRouting, RunningClientsAreAnsweredAfterTheServiceRestarts)
{
    RecordingClient mine;
    ForeignClient theirs(programName(), otherUser());
    if (!theirs.isBound())
        GTEST_SKIP() << kNeedsRoot;
    ASSERT_TRUE(mine.registerForNotifications());
    ASSERT_TRUE(theirs.registerForNotifications());
    EXPECT_EQ(nameAskedBy(theirs), mDrive.name);

    ASSERT_EQ(mService->stop(), 0);
    startService();

    EXPECT_EQ(nameAskedBy(mine), mDrive.name);
    EXPECT_EQ(nameAskedBy(theirs), mDrive.name);
    // Registering again brings the broadcasts back.
    ASSERT_TRUE(theirs.registerForNotifications());
    rename("Back");
    ASSERT_TRUE(theirs.waitForCount("Notification_DeviceNameChanged", 1));
}

// A registered client whose socket file is swapped for a link to another client's socket: the
// service's broadcasts go nowhere through the link (that client hears each broadcast once, its
// own).
TEST_F(ServiceClientRouting, BroadcastsNeverFollowAClientSocketSwappedForALink)
{
    RecordingClient mine;
    ForeignClient swapper("/bin/swapper-" + std::to_string(getpid()), geteuid());
    ASSERT_TRUE(swapper.isBound());
    ASSERT_TRUE(mine.registerForNotifications());
    ASSERT_TRUE(swapper.registerForNotifications());
    const std::string target = DispatcherPort::socketPath(mine.rootName());
    ASSERT_EQ(unlink(swapper.path().c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), swapper.path().c_str()), 0);

    for (const std::string name : { "First", "Second" })
        rename(name);
    ASSERT_TRUE(mine.waitForCount("Notification_DeviceNameChanged", 2));
    EXPECT_EQ(nameAskedBy(mine), "Second");
    EXPECT_EQ(mine.count("Notification_DeviceNameChanged"), 2u);
    EXPECT_EQ(swapper.count("Notification_DeviceNameChanged"), 0u);
}
