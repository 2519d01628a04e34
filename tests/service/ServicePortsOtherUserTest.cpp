// What another local user can do to the device service's messaging: flood it with registrations,
// hold sockets that never read, send datagrams larger than any message, hold the name of a root
// whose sender has no port, keep making the service's folder, or flood root's log. Over the real
// transport, with the real program; the other user acts from a child process as nobody (root only).
#include "ForeignClient.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitFor.h"

#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"
#include "platform/UnixSocketAddress.h"
#include "service/DriveRecord.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using namespace service;

namespace {

class ServicePortsOtherUser : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can act as another user";
        mService = std::make_unique<ServiceProcess>(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 4) }));
        ASSERT_TRUE(mService->start()) << mService->log();
    }

    static std::string nameAskedBy(ForeignClient& client)
    {
        const auto reply = client.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result");
        return reply && !reply->getArguments().empty() ? reply->getArguments()[0] : std::string("(no answer)");
    }

    std::unique_ptr<ServiceProcess> mService;
};

// What the flooding user's child checks, in order; its exit code names the first that failed.
enum FloodStep {
    FloodPassed = 0,
    CapNotKept = 1,
    RenamesNotAnswered = 2,
    FullReceiversDropped = 3,
    ReaderNotHeard = 4,
};

// Nobody registers more sockets than allowed and never reads them: registrations beyond the cap
// are refused, and the registered sockets keep their places while their queues are full (only a
// socket that is gone loses its place); one that reads again hears the next broadcast. Meanwhile
// this user is answered every time.
int floodAsNobody()
{
    constexpr size_t kCap = DispatcherRoot::kMaximumClientsPerUser;
    constexpr size_t kSockets = kCap + 6;
    std::vector<std::unique_ptr<ForeignClient>> sockets;
    for (size_t index = 0; index < kSockets; ++index) {
        const std::string name = "/bin/flood-" + std::to_string(getpid()) + "-" + std::to_string(index);
        sockets.push_back(std::make_unique<ForeignClient>(name, getuid()));
        if (!sockets.back()->isBound())
            return testing_support::kNobodyUnavailable;
        sockets.back()->send("", "Command_RegisterNotificationObject", { "DeviceArrayDispatcherObject", name });
    }
    ForeignClient& first = *sockets.front();
    ForeignClient& control = *sockets.back();  // never registered
    // A round trip after the registrations: every answer to them has gone out before this one.
    if (!first.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result"))
        return CapNotKept;
    for (size_t index = 0; index < kSockets; ++index) {
        sockets[index]->drain();
        if (sockets[index]->count("Command_RegisterNotificationObject_Result") != (index < kCap ? 1u : 0u))
            return CapNotKept;
    }

    // Renames until every registered queue is full, without reading.
    const auto rename = [&](const std::string& name) {
        return control
            .call("Object_TestControl", "Control_SetValue", { "8", "Name", name }, "Control_SetValue_Result")
            .has_value();
    };
    for (int index = 0; index < 16; ++index) {
        if (!rename("Flood " + std::to_string(index)))
            return RenamesNotAnswered;
    }
    // The full receivers keep their places: a new socket is still refused (a round trip after it).
    ForeignClient& late = *sockets[kCap];
    late.send("", "Command_RegisterNotificationObject", { "DeviceArrayDispatcherObject", "/bin/late" });
    if (!control.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result"))
        return CapNotKept;
    late.drain();
    if (late.count("Command_RegisterNotificationObject_Result") != 0)
        return FullReceiversDropped;
    // One that reads again hears the next rename: once this user's texts for the full sockets have
    // timed out (DispatcherPort::kDefaultSendTimeout), on a loaded machine maybe later.
    ForeignClient& reader = *sockets[1];
    reader.drain();
    const size_t heard = reader.count("Notification_DeviceNameChanged");
    if (!rename("Heard"))
        return RenamesNotAnswered;
    return reader.waitForCount("Notification_DeviceNameChanged", heard + 1, testing_support::kPatience) ? FloodPassed
                                                                                                        : ReaderNotHeard;
}

// The size of the file at path; 0 when there is none.
std::uint64_t fileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

constexpr int kLogFloodRounds = 200;
constexpr size_t kLongArgument = 128 * 1024;

// Nobody switches the service's tracing on, then sends kLogFloodRounds rounds of what each writes
// a line quoting their text (a drive command with a long argument, a request for the present
// devices under a long root name), each round with a logging switch that reads as on again, so
// tracing stays on throughout. Every answer is read, so nothing but the log is at stake. 1 when an
// answer failed to come.
int floodLogsAsNobody()
{
    const std::string prefix = "/bin/log-flood-" + std::to_string(getpid());
    ForeignClient shortName(prefix, getuid());
    ForeignClient longName(prefix + "-" + std::string(16 * 1024, 'n'), getuid());
    if (!shortName.isBound() || !longName.isBound())
        return testing_support::kNobodyUnavailable;
    shortName.send("", "Command_EnableLogs", { "1" });
    const std::string longArgument(kLongArgument, 'a');
    for (int round = 0; round < kLogFloodRounds; ++round) {
        if (!shortName.call("8", "Command_SetDeviceName", { longArgument }, "Command_SetDeviceName_Result")
            || !longName.call("Object_DeviceController", "Command_SendMePresentDevices", {}, "Notification_DeviceAppeared"))
            return 1;
        shortName.send("", "Command_EnableLogs", { "  +1junk" });
    }
    // A round trip after the flood: every line of it has been written.
    return shortName.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result") ? 0 : 1;
}

}  // namespace

TEST_F(ServicePortsOtherUser, AnotherUsersFloodGrowsRootsLogByLittle)
{
    // The service is root's and traces into root's log folder (the sandbox's), else into the log
    // its standard error was given.
    ASSERT_TRUE(platform::makeFolders(platform::homePath("Library/Logs"), 0700));
    const std::string traceFile = platform::homePath("Library/Logs/zerva_kz_service.log");
    const std::vector<std::string> logs = { mService->logPath(), traceFile, traceFile + ".1" };
    const auto logSize = [&] {
        std::uint64_t size = 0;
        for (const std::string& log : logs)
            size += fileSize(log);
        return size;
    };
    const std::uint64_t before = logSize();

    const int result = testing_support::runAsNobody(floodLogsAsNobody);
    if (result == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    ASSERT_EQ(result, 0) << "an answer did not come";

    // About 25 MiB of text quoted: the log takes a small part of it.
    const std::uint64_t grown = logSize() - before;
    EXPECT_LE(grown, 2u * 1024 * 1024) << grown << " bytes of log";
    const std::string trace = testing_support::readFile(traceFile);
    EXPECT_NE(trace.find("... (" + std::to_string(kLongArgument) + " bytes)"), std::string::npos) << "the long text is cut";
    // The count of what was held back comes only with a later line of that user, one interval on
    // (ZVTrace.LinesCausedByPeersAreCountedInsteadOfRepeated, on a clock of its own, checks it).
    EXPECT_NE(trace.find("] Further similar lines suppressed (caused by user " + std::to_string(testing_support::kNobody) + "; "),
        std::string::npos) << "the hold-back is told";
}

TEST_F(ServicePortsOtherUser, ARegistrationFloodIsCappedAndOtherUsersAreStillAnswered)
{
    testing_support::ProcessAsUser flood(testing_support::kNobody, floodAsNobody);
    ForeignClient mine("/bin/ports-other-user-" + std::to_string(getpid()), geteuid());
    ASSERT_TRUE(mine.isBound());
    int answers = 0;
    while (!flood.ended()) {
        EXPECT_EQ(nameAskedBy(mine).rfind("(no answer)", 0), std::string::npos);
        ++answers;
    }
    const int floodResult = flood.wait();
    if (floodResult == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(floodResult, FloodPassed);
    EXPECT_GT(answers, 0);
    EXPECT_TRUE(mine.registerForNotifications()) << "this user's own registrations are not capped by the flood";
}

// A root client whose message comes without a port of its own is not answered by its root name:
// another user's client registered under that name would get the answer.
TEST_F(ServicePortsOtherUser, ASenderWithoutAPortIsNotAnsweredByName)
{
    const std::string name = "/bin/portless-" + std::to_string(getpid());
    ForeignClient theirs(name, testing_support::kNobody);
    ASSERT_TRUE(theirs.isBound());
    ASSERT_TRUE(theirs.registerForNotifications());

    DispatcherMessage portless("Command_GetDeviceName", {}, "8", DispatcherRoot::kServiceRootName, "Portless", name);
    ASSERT_TRUE(testing_support::sendDatagram(ServiceProcess::socketPath(), portless.serializedData()));
    EXPECT_NE(nameAskedBy(theirs), "(no answer)");  // a round trip after it
    for (const DispatcherMessage& received : theirs.received())
        EXPECT_NE(received.getReceiver(), "Portless") << received.getCommand();
}

namespace {

// Nobody's sockets that never read: many that ask ordinary commands, and a few that ask with a
// receiver name of 120 KiB, which the answer "Error_NoSuchObject" names. Asks twice, more than the
// sockets' queues hold, writes to ready, then goes on asking until done becomes readable.
int holdUnreadSocketsAndFloodAsNobody(int ready, int done)
{
    std::vector<std::unique_ptr<ForeignClient>> asking;
    std::vector<std::unique_ptr<ForeignClient>> echoing;
    for (int index = 0; index < 300; ++index) {
        asking.push_back(std::make_unique<ForeignClient>("/bin/unread-" + std::to_string(index), getuid()));
        if (!asking.back()->isBound())
            return testing_support::kNobodyUnavailable;
    }
    for (int index = 0; index < 8; ++index) {
        echoing.push_back(std::make_unique<ForeignClient>("/bin/echoed-" + std::to_string(index), getuid()));
        if (!echoing.back()->isBound())
            return testing_support::kNobodyUnavailable;
    }
    const std::string hugeName(120 * 1024, 'n');
    const auto askAll = [&] {
        for (const auto& socket : asking)
            socket->send("8", "Command_GetDeviceName");
        for (const auto& socket : echoing)
            socket->send(hugeName, "Command_GetDeviceName");
    };
    for (int round = 0; round < 2 * 10; ++round)
        askAll();
    const char byte = 1;
    if (write(ready, &byte, 1) != 1)
        return 1;
    pollfd stop { done, POLLIN, 0 };
    while (poll(&stop, 1, 0) == 0)
        askAll();
    return 0;
}

// Five round trips of a client of the calling user; 0 when each was answered.
int askFiveTimes(const std::string& rootName)
{
    ForeignClient client(rootName, getuid());
    if (!client.isBound())
        return testing_support::kNobodyUnavailable;
    for (int round = 0; round < 5; ++round) {
        if (!client.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result", testing_support::kPatience))
            return 1;
    }
    return 0;
}

}  // namespace

// A user whose sockets never read, and who goes on asking, holds up only their own answers: root
// and a third user are answered meanwhile.
TEST_F(ServicePortsOtherUser, AUserWhoNeverReadsHoldsUpOnlyTheirOwnAnswers)
{
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    testing_support::ProcessAsUser flood(testing_support::kNobody,
        [&] { return holdUnreadSocketsAndFloodAsNobody(ready[1], done[0]); });
    pollfd holding { ready[0], POLLIN, 0 };
    ASSERT_TRUE(testing_support::waitFor([&] { return poll(&holding, 1, 0) == 1 || flood.ended(); }));

    testing_support::ProcessAsUser third(testing_support::kThirdUser, [] {
        return askFiveTimes("/bin/third-user-" + std::to_string(getpid()));
    });
    const int rootResult = askFiveTimes("/bin/root-" + std::to_string(getpid()));
    const int thirdResult = third.wait();
    const char byte = 1;
    (void)!write(done[1], &byte, 1);
    const int floodResult = flood.wait();
    for (int fd : { ready[0], ready[1], done[0], done[1] })
        close(fd);

    if (floodResult == testing_support::kNobodyUnavailable || thirdResult == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(floodResult, 0);
    EXPECT_EQ(rootResult, 0) << "root was not answered while another user held unread sockets";
    EXPECT_EQ(thirdResult, 0) << "a third user was not answered while another user held unread sockets";
}

// A datagram larger than any message is dropped unread, and its sender is still answered.
TEST_F(ServicePortsOtherUser, ADatagramLargerThanAnyMessageIsDroppedUnread)
{
    const int result = testing_support::runAsNobody([] {
        ForeignClient theirs("/bin/oversize-" + std::to_string(getpid()), getuid());
        if (!theirs.isBound())
            return testing_support::kNobodyUnavailable;
        theirs.send("8", "Command_GetDeviceName", { std::string(DispatcherPort::kLargestMessage, 'x') });
        // A round trip after it: an answer to it would have come first.
        if (!theirs.call("Nothing", "Command_Nothing", {}, "Error_NoSuchObject"))
            return 1;
        return theirs.count("Command_GetDeviceName_Result") == 0 ? 0 : 2;
    });
    if (result == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(result, 0) << "1: no answer after it; 2: it was answered";
}

namespace {

// What the connected peer checks, in order; its exit code names the first that failed.
enum ConnectedPeerStep {
    ConnectedPeerPassed = 0,
    NotConnected = 1,
    RegistrationNotAnswered = 2,
    QuestionNotAnswered = 3,
    RenameNotAnswered = 4,
    RenameNotHeard = 5,
};

// A peer of the calling user written from the port transport alone, as a program in another
// language makes one: a datagram socket bound at its root name's place in the user's namespace
// folder and connected to the service's registered socket, so that it sends with send() and takes
// whatever comes with recv(). It registers, asks a drive's name, renames the drive and hears the
// rename.
// The socket of rootName in the calling user's namespace folder (made when missing), connected to
// the service's registered socket; holds nothing when it could not be made or connected.
platform::UniqueFd connectedSocket(const std::string& rootName)
{
    const std::string path = DispatcherPort::socketPath(rootName, getuid());
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    platform::UniqueFd peer = testing_support::bindDatagramSocket(path);
    const platform::UnixSocketAddress service(ServiceProcess::socketPath());
    if (!peer.valid() || !service.isValid() || connect(peer.get(), service.get(), service.length()) != 0)
        return {};
    return peer;
}

int connectedPeer()
{
    const std::string rootName = "/opt/peer/connected-" + std::to_string(getpid());
    const platform::UniqueFd peer = connectedSocket(rootName);
    if (!peer.valid())
        return NotConnected;

    std::vector<std::string> heard;  // the commands of what came, in order
    // Takes what comes until a message named name has come since the first from of heard: false
    // when it did not come in time.
    const auto awaitHeard = [&](const std::string& name, size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + testing_support::kPatience;
        while (std::find(heard.begin() + static_cast<std::ptrdiff_t>(from), heard.end(), name) == heard.end()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting { peer.get(), POLLIN, 0 };
            if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) < 0)
                return false;
            std::string received(64 * 1024, '\0');
            const ssize_t size = recv(peer.get(), received.data(), received.size(), MSG_DONTWAIT);
            if (size > 0)
                heard.push_back(DispatcherMessage(received.substr(0, static_cast<size_t>(size))).getCommand());
        }
        return true;
    };
    // Sends command and waits for its answer, named answer.
    const auto ask = [&](const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments,
                         const std::string& answer) {
        const std::string text = DispatcherMessage(command, arguments, receiver, DispatcherRoot::kServiceRootName,
                                                   "PeerObject", rootName)
                                     .serializedData();
        const size_t from = heard.size();
        return send(peer.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) && awaitHeard(answer, from);
    };
    if (!ask("", "Command_RegisterNotificationObject", { "PeerObject", rootName }, "Command_RegisterNotificationObject_Result"))
        return RegistrationNotAnswered;
    if (!ask("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result"))
        return QuestionNotAnswered;
    const size_t beforeRename = heard.size();
    if (!ask("Object_TestControl", "Control_SetValue", { "8", "Name", "Connected" }, "Control_SetValue_Result"))
        return RenameNotAnswered;
    return awaitHeard("Notification_DeviceNameChanged", beforeRename) ? ConnectedPeerPassed : RenameNotHeard;
}

// A connected peer of the calling user that never reads: it asks questions whose answers are
// large ("Error_NoSuchObject" names its receiver whole) until their bytes are more than twice the
// registered socket's send buffer, each followed by a round trip through an unconnected socket of
// the same user, so that every question has been carried out; writes to ready, then holds its
// socket unread until done becomes readable.
int holdAConnectedSocketUnread(int ready, int done)
{
    const std::string rootName = "/opt/peer/unread-" + std::to_string(getpid());
    const platform::UniqueFd peer = connectedSocket(rootName);
    ForeignClient asking("/opt/peer/asking-" + std::to_string(getpid()), getuid());
    if (!peer.valid() || !asking.isBound())
        return testing_support::kNobodyUnavailable;
    const std::string hugeName(200 * 1024, 'n');
    const std::string question
        = DispatcherMessage("Command_GetDeviceName", {}, hugeName, DispatcherRoot::kServiceRootName, "PeerObject", rootName)
              .serializedData();
    for (int round = 0; round < 64; ++round) {
        if (send(peer.get(), question.data(), question.size(), 0) != static_cast<ssize_t>(question.size()))
            return 1;
        if (!asking.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result", testing_support::kPatience))
            return 2;
    }
    const char byte = 1;
    if (write(ready, &byte, 1) != 1)
        return 1;
    pollfd stop { done, POLLIN, 0 };
    return poll(&stop, 1, -1) == 1 ? 0 : 1;
}

}  // namespace

// A peer of another user whose socket is connected to the service's registered socket takes
// datagrams from that socket alone: it is answered and hears the broadcasts all the same, and its
// registration stays. Root's own program is answered meanwhile.
TEST_F(ServicePortsOtherUser, APeerWithAConnectedSocketIsAnsweredAndHearsARename)
{
    const int result = testing_support::runAsUser(testing_support::kThirdUser, connectedPeer);
    if (result == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(result, ConnectedPeerPassed) << "1: not connected; 2: registration, 3: question, 4: rename not "
                                              "answered; 5: rename not heard\n"
                                           << mService->log();
    ForeignClient mine("/bin/beside-connected-" + std::to_string(getpid()), geteuid());
    EXPECT_EQ(nameAskedBy(mine), "Connected");
}

// What a connected peer of another user leaves unread stays charged to the registered socket, from
// which root's answers go too: it takes a bounded part of that socket's buffer, so root is still
// answered, and so is the peer's user through their own socket.
TEST_F(ServicePortsOtherUser, AConnectedPeerThatNeverReadsHoldsUpNoAnswerOfRoot)
{
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    testing_support::ProcessAsUser peer(testing_support::kThirdUser, [&] { return holdAConnectedSocketUnread(ready[1], done[0]); });
    pollfd holding { ready[0], POLLIN, 0 };
    ASSERT_TRUE(testing_support::waitFor([&] { return poll(&holding, 1, 0) == 1 || peer.ended(); }));

    ForeignClient mine("/bin/beside-unread-" + std::to_string(getpid()), geteuid());
    const bool rootAnswered
        = mine.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result", testing_support::kPatience).has_value();
    const char byte = 1;
    (void)!write(done[1], &byte, 1);
    const int peerResult = peer.wait();
    for (int fd : { ready[0], ready[1], done[0], done[1] })
        close(fd);
    if (peerResult == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(peerResult, 0) << "1: a send failed; 2: the peer's user was not answered on their own socket";
    EXPECT_TRUE(rootAnswered) << mService->log();
}

// Another user makes the service's "system" folder in a loop: the service starts each time, has
// its folder to itself and answers.
TEST(ServicePortsOtherUserStart, TheServiceStartsWhileAnotherUserKeepsMakingItsFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    const CaseSandbox sandbox;
    ASSERT_TRUE(testing_support::makeOpenPortsFolder());
    const std::string ports = platform::systemPath("/var/run/zerva");
    const std::string system = ports + "/system";
    const std::string stop = ports + "/stop-planting";
    const auto ownerOfSystem = [&] {
        struct stat status {};
        return lstat(system.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
    };

    testing_support::PlantingAsNobody planting(1, { system }, { testing_support::Planted::Folder }, false, stop);
    ServiceProcess service(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 4) }));
    constexpr int kStarts = 5;
    int started = 0;
    for (int start = 0; start < kStarts; ++start) {
        // Each start finds the other user's folder in its place, and their loop going on.
        if (!testing_support::waitFor([&] { return ownerOfSystem() == testing_support::kNobody || planting.anyEnded(); })
            || planting.anyEnded() || !service.start())
            break;
        EXPECT_EQ(ownerOfSystem(), 0u);
        ForeignClient mine("/bin/planting-" + std::to_string(getpid()), geteuid());
        const auto reply = mine.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result");
        EXPECT_TRUE(reply.has_value()) << "start " << start << "\n" << service.log();
        ++started;
        service.stop();
        rmdir(system.c_str());
    }
    const int planter = planting.stop().front();
    if (planter == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    EXPECT_EQ(started, kStarts) << service.log();
    EXPECT_EQ(planter, 0);
}
