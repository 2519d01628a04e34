// Each user reaches the service through a socket that only that user and root may send to, so a
// user who fills the registered socket, even with senders that try again at once, delays nobody
// else; and a program's send never waits for the service.
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/MessagePortDelegate.h"
#include "platform/UnixSocketAddress.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::kNobody;
using testing_support::kThirdUser;
const std::string kService = DispatcherRoot::kServiceRootName;

// A system root of its own whose ports folder (01777) other users can reach; ZERVA_ROOT names it
// while the object lives.
class OwnSystemRoot {
public:
    explicit OwnSystemRoot(const std::string& name)
        : mPath(Sandbox::current().folder() + "/" + name)
        , mEnvironment({ { "ZERVA_ROOT", mPath } })
    {
        std::filesystem::create_directories(ports());
        chmod(ports().c_str(), 01777);
    }
    std::string ports() const { return mPath + "/var/run/zerva"; }

private:
    std::string mPath;
    ScopedEnvironment mEnvironment;
};

// The service's root on its port, as the service program makes it.
std::unique_ptr<DispatcherRoot> serviceRoot()
{
    return std::make_unique<DispatcherRoot>(kService, [](DispatcherRoot& owner) {
        return std::make_unique<MessagePortDelegate>(owner);
    });
}

struct Owner {
    uid_t user = static_cast<uid_t>(-1);
    mode_t mode = 0;
    bool socket = false;
};

Owner ownerOf(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return {};
    return { status.st_uid, status.st_mode & 07777, S_ISSOCK(status.st_mode) };
}

// Keeps the order in which the messages addressed to it were dispatched: each sender's user.
class DispatchOrder : public DispatcherObject {
public:
    using DispatcherObject::DispatcherObject;
    void performMessage(DispatcherMessage& message) override
    {
        senders.push_back(message.getSenderUser());
        dispatched = senders.size();
    }
    std::vector<std::optional<uid_t>> senders;
    std::atomic<std::size_t> dispatched { 0 };  // for other threads
};

// What a send to path as user answers: 0 when it went, else the error.
int sendAs(uid_t user, const std::string& path)
{
    return testing_support::runAsUser(user, [&] {
        return testing_support::sendDatagram(path, "hello") ? 0 : (errno == EACCES ? 1 : 2);
    });
}

// How many times the calling thread has given up the processor waiting for something.
long voluntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Sends datagrams to the socket at path without waiting until it takes no more.
void fillSocket(const std::string& path)
{
    const platform::UniqueFd filler(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const platform::UnixSocketAddress address(path);
    while (sendto(filler.get(), "fill", 4, MSG_DONTWAIT, address.get(), address.length()) == 4) {
    }
}

}  // namespace

// The service has a socket for its own user from the start, and one for each user who has a
// namespace folder or sends to it; each is that user's alone.
TEST(DispatcherUserSockets, EachUserGetsASocketOnlyThatUserAndRootMaySendTo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("user-sockets");
    const std::string nobodysFolder = root.ports() + "/user-" + std::to_string(kNobody);
    std::filesystem::create_directories(nobodysFolder);
    ASSERT_EQ(chown(nobodysFolder.c_str(), kNobody, kNobody), 0);
    const std::unique_ptr<DispatcherRoot> service = serviceRoot();
    ASSERT_TRUE(service->hasPort());
    const std::string roots = DispatcherPort::userServiceSocketPath(0);
    const std::string nobodys = DispatcherPort::userServiceSocketPath(kNobody);
    const std::string thirds = DispatcherPort::userServiceSocketPath(kThirdUser);

    const Owner rootsOwner = ownerOf(roots);
    EXPECT_TRUE(rootsOwner.socket && rootsOwner.user == 0u && rootsOwner.mode == 0600u) << roots;
    const Owner nobodysOwner = ownerOf(nobodys);
    EXPECT_TRUE(nobodysOwner.socket && nobodysOwner.user == kNobody && nobodysOwner.mode == 0600u) << nobodys;
    EXPECT_FALSE(ownerOf(thirds).socket) << "a user who has neither a folder nor sent anything";

    const int nobodyToOwn = sendAs(kNobody, nobodys);
    if (nobodyToOwn == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(nobodyToOwn, 0);
    EXPECT_EQ(sendAs(kNobody, roots), 1) << "refused";

    // A third user first heard from on the registered socket gets one too.
    EXPECT_EQ(sendAs(kThirdUser, DispatcherPort::socketPath(kService)), 0);
    ASSERT_TRUE(testing_support::waitFor([&] { return ownerOf(thirds).socket; }));
    EXPECT_EQ(ownerOf(thirds).user, kThirdUser);
    EXPECT_EQ(sendAs(kNobody, thirds), 1) << "refused";
    EXPECT_EQ(sendAs(kThirdUser, thirds), 0);
}

namespace {

// Processes of nobody that send valid commands without a reply port to the service's registered
// socket as fast as it takes them, trying again at once when it is full, until the object goes.
// Forked at once, while the test has a single thread.
class SpinningSenders {
public:
    explicit SpinningSenders(int processes)
        : mStop(Sandbox::current().folder() + "/stop-spinning")
    {
        mChildren.reserve(static_cast<std::size_t>(processes));
        for (int index = 0; index < processes; ++index) {
            mChildren.emplace_back(kNobody, [stop = mStop] {
                const std::string text = DispatcherMessage("Command_Flood", {}, "Order", kService, "x", "/bin/flood").serializedData();
                const platform::UnixSocketAddress address(DispatcherPort::socketPath(kService));
                const int unnamed = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const auto end = std::chrono::steady_clock::now() + testing_support::kPatience;
                bool reached = false;
                for (long tries = 0; (tries & 1023) != 0 || (access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end); ++tries) {
                    const ssize_t sent = sendto(unnamed, text.data(), text.size(), MSG_DONTWAIT, address.get(), address.length());
                    reached = reached || sent > 0 || errno == EAGAIN;
                }
                return reached ? 0 : testing_support::kNobodyUnavailable;
            });
        }
    }
    ~SpinningSenders() { stopAndTellWhetherAnyReached(); }

    // Stops them; false when none of them could reach the service.
    bool stopAndTellWhetherAnyReached()
    {
        std::filesystem::create_directories(mStop);
        bool reached = false;
        for (testing_support::ProcessAsUser& child : mChildren)
            reached = child.wait() == 0 || reached;
        return reached;
    }
private:
    std::string mStop;
    std::vector<testing_support::ProcessAsUser> mChildren;
};

}  // namespace

// Another user keeps the registered socket full with senders that try again at once. Root's
// questions, sent from a thread of their own while the service dispatches, go at their first try
// without waiting, through root's own socket, and the first is dispatched after at most a few
// turns of the flood.
TEST(DispatcherUserSockets, AnotherUsersSpinningSendersDelayRootsQuestionByAFewTurnsAtMost)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("spinning-flood");
    const std::unique_ptr<DispatcherRoot> service = serviceRoot();
    ASSERT_TRUE(service->hasPort());
    DispatchOrder order(*service, "Order");
    SpinningSenders flood(4);
    const bool flooded = testing_support::waitFor([&] { return order.dispatched > 300; });
    if (!flooded && !flood.stopAndTellWhetherAnyReached())
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    ASSERT_TRUE(flooded);

    struct Asked {
        DispatcherSendResult result = DispatcherSendResult::NoSuchPort;
        long waits = -1;
        std::size_t dispatchedAfter = 0;
    } asked;
    std::atomic<bool> done { false };
    std::thread asking([&] {
        DispatcherPort port("/bin/asking", std::chrono::milliseconds(0));
        const std::string question = DispatcherMessage("Command_Question", {}, "Order", kService, "x", "/bin/asking").serializedData();
        const long before = voluntarySwitches();
        asked.result = port.send(kService, question, {}).result;
        asked.waits = voluntarySwitches() - before;
        asked.dispatchedAfter = order.dispatched;
        // A few more, so that a sender who only found room by chance is told apart.
        for (int more = 0; more < 4 && asked.result == DispatcherSendResult::Sent && asked.waits == 0; ++more) {
            asked.result = port.send(kService, question, {}).result;
            asked.waits = voluntarySwitches() - before;
        }
        done = true;
    });
    const auto rootsTurn = [&] {
        return static_cast<std::size_t>(std::find(order.senders.begin(), order.senders.end(), 0u) - order.senders.begin());
    };
    const bool answered = testing_support::waitFor([&] {
        return done && (asked.result != DispatcherSendResult::Sent || rootsTurn() < order.senders.size());
    });
    asking.join();
    ASSERT_EQ(asked.result, DispatcherSendResult::Sent) << "at the first try";
    EXPECT_EQ(asked.waits, 0) << "the send waited for room";
    ASSERT_TRUE(answered);
    // Once sent: one pass of the event loop before the service takes it, one turn of the flooding
    // user, and one more the event loop may have begun.
    EXPECT_LE(rootsTurn(), asked.dispatchedAfter + 3) << "flood messages dispatched before root's question";
}

// A program's sends to a service whose sockets are all full come back at once: the texts are kept
// for later, and the thread that sent never waited in the system for room.
TEST(DispatcherUserSockets, AProgramsSendsNeverWaitForTheService)
{
    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered());
    ASSERT_GE(service.userSocket(geteuid()), 0);
    fillSocket(service.path());
    fillSocket(DispatcherPort::userServiceSocketPath(geteuid()));

    MessagePortDelegate* transport = nullptr;
    DispatcherRoot client("/bin/never-waiting", [&transport](DispatcherRoot& owner) {
        auto made = std::make_unique<MessagePortDelegate>(owner);
        transport = made.get();
        return made;
    });
    const long before = voluntarySwitches();
    for (int index = 0; index < 20; ++index)
        client.sendMessageToService("Echo", "Test_client", "Command_Echo", { std::to_string(index) });
    EXPECT_EQ(voluntarySwitches() - before, 0);
    EXPECT_EQ(transport->keptCount(), 20u);
}
