// Namespace folders that another local user made first: the service takes its folder back and
// starts whatever that user keeps doing; a client whose folder another user made works from a
// private folder of its own, is answered there and receives Apple events there, and nothing goes
// into the other user's folder. Each user reaches the service through a socket that only that user
// and root may send to, so a user who fills the service's socket, even with senders that try again
// at once, delays nobody else; and a program's send never waits for the service.
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherOutbox.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/DispatcherUserSockets.h"
#include "dispatcher/qt/MessagePortDelegate.h"
#include "dispatcher/qt/NamespaceUsersWatch.h"
#include "platform/Accounts.h"
#include "platform/FolderEvents.h"
#include "platform/AppleEvents.h"
#include "platform/PortNamespaces.h"
#include "platform/SystemRoot.h"
#include "platform/UnixSocketAddress.h"
#include "platform/qt/AppleEventReceiver.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TraceLog.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testing_support::kNobody;
const std::string kService = DispatcherRoot::kServiceRootName;

// A system root of its own whose ports folder (01777) another user can reach; ZERVA_ROOT names it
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
    // Goes with what was made in it, so that a later test of the same name starts from an empty root.
    ~OwnSystemRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    OwnSystemRoot(const OwnSystemRoot&) = delete;
    OwnSystemRoot& operator=(const OwnSystemRoot&) = delete;
    std::string ports() const { return mPath + "/var/run/zerva"; }

private:
    std::string mPath;
    ScopedEnvironment mEnvironment;
};

uid_t ownerOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Makes folder as nobody, open to everyone; false when nobody cannot.
bool plantedByNobody(const std::string& folder)
{
    const int result = testing_support::runAsNobody([&] {
        umask(0);
        return mkdir(folder.c_str(), 0777) == 0 ? 0 : testing_support::kNobodyUnavailable;
    });
    return result == 0 && ownerOf(folder) == kNobody;
}

using testing_support::entriesStartingWith;

// Takes the next datagram of port, waiting for it; false when none came in time.
bool receiveOn(DispatcherPort& port, std::string& text, DispatcherReplyPort& from, bool& answerable)
{
    return testing_support::waitFor([&] { return port.receive(text, from, answerable); });
}

// Sends "ping" from client to the service by name and answers it through the reply port that came
// with it: true when the answer arrived at the client.
bool serviceAnswers(DispatcherPort& service, DispatcherPort& client)
{
    std::string text;
    DispatcherReplyPort from;
    bool answerable = false;
    if (client.send(kService, "ping", {}).result != DispatcherSendResult::Sent || !receiveOn(service, text, from, answerable)
        || text != "ping" || from != client.path() || !answerable)
        return false;
    if (service.send({}, "pong", from).result != DispatcherSendResult::Sent || !receiveOn(client, text, from, answerable))
        return false;
    return text == "pong";
}

// Stops the calling thread at every mode change (chmod, fchmodat) until the returned listener
// lets it go on; -1 when the system cannot.
int stopAtModeChanges()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_chmod
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 2, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 2, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    const sock_fprog filter { static_cast<unsigned short>(std::size(program)), program };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// Lets every stopped mode change of listener go on; at the first one after the socket at path
// exists (the port's name is bound, its registration not done yet), sends "early" to it first.
// Answers whether it was sent; ends when the stopped thread has ended.
bool sendEarlyTo(const std::string& path, int listener)
{
    bool sent = false;
    for (;;) {
        pollfd ready { listener, POLLIN, 0 };
        if (poll(&ready, 1, static_cast<int>(testing_support::kPatience.count())) != 1 || !(ready.revents & POLLIN))
            return sent;
        seccomp_notif request {};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            continue;
        struct stat status {};
        if (!sent && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            sent = testing_support::sendDatagram(path, "early");
        seccomp_notif_resp response {};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}

}  // namespace

// A datagram that arrives while a port is being registered, the moment its name exists, carries its
// sender's user like any other: without it the sender would read as another user (the overflow user).
TEST(DispatcherPortOtherUser, ADatagramAtTheMomentAPortIsNamedCarriesItsSendersUser)
{
    const std::string name = "/bin/early-" + std::to_string(getpid());
    std::unique_ptr<DispatcherPort> port;
    std::atomic<int> listener { -2 };
    std::thread registering([&] {
        listener = stopAtModeChanges();
        if (listener >= 0)
            port = std::make_unique<DispatcherPort>(name);
    });
    ASSERT_TRUE(testing_support::waitFor([&] { return listener != -2; }));
    const bool sent = listener >= 0 && sendEarlyTo(DispatcherPort::socketPath(name), listener);
    registering.join();
    if (listener < 0)
        GTEST_SKIP() << "this system cannot stop a thread at a system call";
    close(listener);
    ASSERT_TRUE(port && port->isRegistered());
    ASSERT_TRUE(sent) << "the port's registration changed no mode after naming its socket";

    std::string text;
    DispatcherReplyPort from;
    bool answerable = true;
    std::optional<uid_t> senderUser;
    ASSERT_TRUE(port->receive(text, from, answerable, senderUser));
    EXPECT_EQ(text, "early");
    EXPECT_EQ(senderUser, std::optional<uid_t>(geteuid()));
}

TEST(DispatcherPortOtherUser, TheRootServiceTakesBackASystemFolderAnotherUserMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-system");
    const std::string system = root.ports() + "/system";
    if (!plantedByNobody(system))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    TraceLog log;

    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered()) << log.text();
    EXPECT_EQ(ownerOf(system), 0u);
    struct stat status {};
    ASSERT_EQ(lstat(system.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
    // The other user's folder is left to them, beside it.
    const std::vector<std::string> aside = entriesStartingWith(root.ports(), "system.of-user-65534-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ownerOf(aside.front()), kNobody);
    EXPECT_TRUE(log.contains("of user 65534 aside")) << log.text();
}

// While another user makes "system" again and again, the service starts each time, in its own
// folder, and answers.
TEST(DispatcherPortOtherUser, TheRootServiceStartsWhileAnotherUserKeepsMakingItsFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planting-system");
    const std::string system = root.ports() + "/system";
    const std::string stop = root.ports() + "/stop-planting";
    testing_support::PlantingAsNobody planting(1, { system }, { testing_support::Planted::Folder }, false, stop);

    constexpr int kStarts = 5;
    int started = 0;
    for (int start = 0; start < kStarts; ++start) {
        // Each start finds the other user's folder in its place, and their loop going on.
        if (!testing_support::waitFor([&] { return ownerOf(system) == kNobody || planting.anyEnded(); }) || planting.anyEnded())
            break;
        DispatcherPort service(kService);
        if (!service.isRegistered())
            break;
        EXPECT_EQ(ownerOf(system), 0u);
        EXPECT_EQ(modeOf(system), 0755u);
        DispatcherPort client("/bin/planting-client");
        EXPECT_TRUE(serviceAnswers(service, client)) << "start " << start;
        ++started;
        unlink(service.path().c_str());
        rmdir(system.c_str());
    }
    const int planter = planting.stop().front();
    if (planter == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(started, kStarts);
    EXPECT_EQ(planter, 0);
    for (const std::string& aside : entriesStartingWith(root.ports(), "system.of-user-65534-"))
        EXPECT_EQ(ownerOf(aside), kNobody) << aside << ": left to its owner";
}

// While another user makes and removes a user's usual folder in a loop, every program of that user
// still gets a namespace and registers its port, in the usual folder or a private one.
TEST(DispatcherPortOtherUser, EveryStartRegistersItsPortWhileAnotherUserMakesAndRemovesTheUsersFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("flickering-user");
    const std::string usual = root.ports() + "/user-" + std::to_string(testing_support::kThirdUser);
    const std::string stop = root.ports() + "/stop-flickering";
    // Two processes of the other user, each making the folder and removing it again in a loop.
    std::vector<testing_support::ProcessAsUser> flickerers;
    for (int flickerer = 0; flickerer < 2; ++flickerer) {
        flickerers.emplace_back(kNobody, [&] {
            testing_support::raceAtLowestPriority();
            bool made = false;
            const auto end = std::chrono::steady_clock::now() + testing_support::kPatience;
            while (access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end) {
                if (mkdir(usual.c_str(), 0777) == 0) {
                    made = true;
                    // About as long there as gone, for the most races.
                    struct stat status {};
                    lstat(usual.c_str(), &status);
                    rmdir(usual.c_str());
                }
            }
            return made ? 0 : testing_support::kNobodyUnavailable;
        });
    }
    const auto anyEnded = [&] { return flickerers[0].ended() || flickerers[1].ended(); };
    // The loops have begun once the folder was seen as the other user's.
    const bool seen = testing_support::waitFor([&] { return ownerOf(usual) == kNobody || anyEnded(); }) && !anyEnded();

    constexpr int kStarts = 300;
    const int result = !seen ? testing_support::kNobodyUnavailable : testing_support::runAsUser(testing_support::kThirdUser, [&] {
        if (access(root.ports().c_str(), W_OK) != 0)
            return testing_support::kNobodyUnavailable;
        int failed = 0;
        for (int start = 0; start < kStarts; ++start) {
            std::string folder;
            {
                DispatcherPort client("/bin/flickering-client");
                if (!client.isRegistered()) {
                    ++failed;
                    continue;
                }
                folder = std::filesystem::path(client.path()).parent_path();
            }
            // The next start meets the race again: the user's folder, usual or private, goes.
            rmdir(folder.c_str());
        }
        if (failed != 0)
            std::fprintf(stderr, "%d of %d starts registered no port\n", failed, kStarts);
        return failed == 0 ? 0 : 1;
    });
    std::filesystem::create_directories(stop);
    const int flickered[2] = { flickerers[0].wait(), flickerers[1].wait() };
    if (result == testing_support::kNobodyUnavailable || flickered[0] == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(result, 0) << "a start registered no port";
    EXPECT_EQ(flickered[0], 0);
    EXPECT_EQ(flickered[1], 0);
}

TEST(DispatcherPortOtherUser, AClientWhoseNamespaceAnotherUserMadeIsAnsweredInAPrivateFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-user");
    const std::string planted = root.ports() + "/user-0";
    if (!plantedByNobody(planted))
        GTEST_SKIP() << "another user cannot reach the sandbox here";

    DispatcherPort service(kService);
    DispatcherPort client("/bin/planted-client");
    ASSERT_TRUE(client.isRegistered());
    const std::string folder = std::filesystem::path(client.path()).parent_path();
    EXPECT_EQ(folder.rfind(root.ports() + "/user-0.", 0), 0u) << folder;
    EXPECT_EQ(ownerOf(folder), 0u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(serviceAnswers(service, client));

    // Every program of the user finds that folder, and no other one is made.
    DispatcherPort second("/bin/planted-second");
    ASSERT_TRUE(second.isRegistered());
    EXPECT_EQ(std::filesystem::path(second.path()).parent_path(), folder);
    EXPECT_EQ(DispatcherPort::lookup("/bin/planted-client"), client.path());
    EXPECT_EQ(entriesStartingWith(root.ports(), "user-0.").size(), 1u);
    // The other user's folder stays theirs, and empty.
    EXPECT_EQ(ownerOf(planted), kNobody);
    EXPECT_TRUE(std::filesystem::is_empty(planted));
}

// Another user (4242) made nobody's "user-65534": nobody's client still sends from a folder of its
// own, and the root service accepts that folder as nobody's reply port and answers there.
TEST(DispatcherPortOtherUser, TheServiceAnswersAUserWhoseNamespaceAnotherUserMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("squatted-nobody");
    const std::string planted = root.ports() + "/user-65534";
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);
    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered());

    testing_support::ProcessAsUser nobody(kNobody, [] {
        if (access(platform::systemPath("/var/run/zerva").c_str(), W_OK) != 0)
            return testing_support::kNobodyUnavailable;
        DispatcherPort client("/bin/squatted-client");
        if (!client.isRegistered())
            return 1;
        if (client.send(kService, "ping", {}).result != DispatcherSendResult::Sent)
            return 2;
        pollfd ready { client.descriptor(), POLLIN, 0 };
        std::string text;
        DispatcherReplyPort from;
        if (poll(&ready, 1, static_cast<int>(testing_support::kPatience.count())) != 1 || !client.receive(text, from))
            return 3;
        return text == "pong" ? 0 : 4;
    });
    std::string text;
    DispatcherReplyPort from;
    bool answerable = false;
    const bool received = testing_support::waitFor([&] { return service.receive(text, from, answerable) || nobody.ended(); })
        && !nobody.ended();
    if (received) {
        EXPECT_EQ(from.rfind(root.ports() + "/user-65534.", 0), 0u) << from;
        EXPECT_TRUE(answerable);
        EXPECT_EQ(service.send({}, "pong", from).result, DispatcherSendResult::Sent);
    }
    const int clientResult = nobody.wait();
    if (clientResult == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_TRUE(received);
    EXPECT_EQ(clientResult, 0);
    EXPECT_EQ(ownerOf(planted), 4242u);
}

// An application whose folder another user made receives its events in its private folder; a
// socket waiting under its name in the other user's folder gets none.
TEST(DispatcherPortOtherUser, AnApplicationWhoseNamespaceAnotherUserMadeReceivesAppleEvents)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-events");
    const std::string planted = root.ports() + "/user-0";
    if (!plantedByNobody(planted))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    const platform::UniqueFd trap = testing_support::bindDatagramSocket(planted + "/ae.com.example.planted");
    ASSERT_TRUE(trap.valid());

    AppleEventReceiver receiver(QStringLiteral("com.example.planted"));
    ASSERT_TRUE(receiver.listen()) << receiver.errorString().toStdString();
    EXPECT_EQ(receiver.socketPath().toStdString().rfind(root.ports() + "/user-0.", 0), 0u) << receiver.socketPath().toStdString();
    std::vector<platform::AppleEvent> events;
    QObject::connect(&receiver, &AppleEventReceiver::eventReceived,
                     [&](const platform::AppleEvent& event) { events.push_back(event); });
    const platform::AppleEvent lock { "XRsi", "XRlk", { { "XRsn", std::string("D") } } };
    EXPECT_TRUE(platform::appleEventReceiverListens("com.example.planted"));
    ASSERT_TRUE(platform::sendAppleEvent("com.example.planted", lock));
    ASSERT_TRUE(testing_support::waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), lock);
    char byte;
    EXPECT_LT(recv(trap.get(), &byte, 1, MSG_DONTWAIT), 0);
}

namespace {

// A socket of user in that user's namespace folder, as the user's own program would have bound it.
platform::UniqueFd socketOfUser(uid_t user, const std::string& rootName)
{
    const std::string path = DispatcherPort::socketPath(rootName, user);
    const std::string folder = std::filesystem::path(path).parent_path();
    if (!platform::makeFolders(folder, 0700) || chown(folder.c_str(), user, user) != 0)
        return {};
    platform::UniqueFd bound = testing_support::bindDatagramSocket(path);
    if (bound.valid() && chown(path.c_str(), user, user) != 0)
        return {};
    return bound;
}

}  // namespace

// Another user's sockets that never read fill only the buffer of the socket that answers that
// user; the service's own user is still answered, and the other user's answers still come from
// the service's folder.
TEST(DispatcherPortOtherUser, AUserWhoNeverReadsHoldsUpOnlyTheirOwnAnswers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a socket to another user";
    DispatcherPort service(kService, std::chrono::milliseconds(0));
    ASSERT_TRUE(service.isRegistered());
    const std::string large(200 * 1024, 'a');

    std::vector<platform::UniqueFd> unread;
    for (int index = 0; index < 16; ++index) {
        const std::string name = "/bin/unread-" + std::to_string(index);
        unread.push_back(socketOfUser(kNobody, name));
        ASSERT_TRUE(unread.back().valid()) << name;
        const std::string replyPort = DispatcherPort::socketPath(name, kNobody);
        while (service.send(name, large, replyPort).result == DispatcherSendResult::Sent) {
        }
    }

    const platform::UniqueFd mine = socketOfUser(geteuid(), "/bin/reader");
    ASSERT_TRUE(mine.valid());
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(service.send("/bin/reader", large, DispatcherPort::socketPath("/bin/reader")).result,
                  DispatcherSendResult::Sent)
            << index;
    }

    sockaddr_un from {};
    socklen_t fromLength = sizeof from;
    char byte = 0;
    ASSERT_GT(recvfrom(unread.front().get(), &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength), 0);
    const std::string sender = platform::UnixSocketAddress::peerPath(from, fromLength);
    EXPECT_EQ(std::filesystem::path(sender).parent_path(), std::filesystem::path(service.path()).parent_path()) << sender;
    EXPECT_EQ(platform::namespaceOwnerOfSocket(sender), std::optional<uid_t>(0)) << sender;
}

namespace {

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

// Another user who keeps the service's socket full, step by step: runs as nobody, and at each
// byte written to it sends commands without a reply port, without waiting, until the socket takes
// no more, then reports how many went. Ends when told 'q'.
class LockStepFlood {
public:
    LockStepFlood()
    {
        if (pipe(mOrders) != 0 || pipe(mReports) != 0)
            return;
        mFlood.emplace(kNobody, [this] {
            const std::string text = DispatcherMessage("Command_Flood", {}, "Order", kService, "x", "/bin/flood").serializedData();
            const std::string path = DispatcherPort::socketPath(kService);
            const platform::UniqueFd unnamed(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const platform::UnixSocketAddress address(path);
            for (char order = 0; read(mOrders[0], &order, 1) == 1 && order != 'q';) {
                int sent = 0;
                while (sendto(unnamed.get(), text.data(), text.size(), MSG_DONTWAIT, address.get(), address.length()) > 0)
                    ++sent;
                if (sent == 0 && errno != EAGAIN)
                    sent = -1;  // the socket is out of reach
                (void)!write(mReports[1], &sent, sizeof sent);
            }
            return 0;
        });
    }
    ~LockStepFlood()
    {
        (void)!write(mOrders[1], "q", 1);
        if (mFlood)
            mFlood->wait();
        for (int fd : { mOrders[0], mOrders[1], mReports[0], mReports[1] })
            close(fd);
    }
    // Fills the socket; answers how many datagrams went, -1 when nobody cannot reach it.
    int fill()
    {
        if (write(mOrders[1], "f", 1) != 1)
            return -1;
        // Not through waitFor: the service must not take anything while the flood fills.
        const auto deadline = std::chrono::steady_clock::now() + testing_support::kPatience;
        for (pollfd report { mReports[0], POLLIN, 0 }; mFlood && !mFlood->ended() && std::chrono::steady_clock::now() < deadline;) {
            int sent = -1;
            if (poll(&report, 1, 10) == 1)
                return read(mReports[0], &sent, sizeof sent) == sizeof sent ? sent : -1;
        }
        return -1;  // the child has ended: nobody cannot reach the sandbox
    }

private:
    int mOrders[2] { -1, -1 };
    int mReports[2] { -1, -1 };
    std::optional<testing_support::ProcessAsUser> mFlood;
};

}  // namespace

// Another user keeps the service's registered socket full. Between two fills the service takes what
// waits and dispatches; root's question, sent after a turn of the flood through root's own socket
// at the service (which the flood cannot fill), is dispatched after at most a turn or two of the
// flood, not after the flood's whole backlog. Each step waits for the one before
// (the flood fills only when told), so the order does not depend on timing.
TEST(DispatcherPortOtherUser, RootsQuestionIsDispatchedAheadOfAnotherUsersFlood)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("flooded-service");
    DispatcherRoot service(kService, [](DispatcherRoot& owner) { return std::make_unique<MessagePortDelegate>(owner); });
    ASSERT_TRUE(service.hasPort());
    DispatchOrder order(service, "Order");
    DispatcherPort asking("/bin/asking", std::chrono::milliseconds(0));
    const std::string question = DispatcherMessage("Command_Question", {}, "Order", kService, "x", "/bin/asking").serializedData();

    LockStepFlood flood;
    const int filled = flood.fill();
    if (filled < 0)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    ASSERT_GT(filled, 4) << "the socket's queue is shorter than expected";

    std::optional<std::size_t> dispatchedWhenSent;
    const auto rootsTurn = [&] { return std::find(order.senders.begin(), order.senders.end(), 0u) - order.senders.begin(); };
    for (int round = 0; round < 4 * filled && static_cast<std::size_t>(rootsTurn()) == order.senders.size(); ++round) {
        const std::size_t before = order.senders.size();
        ASSERT_TRUE(testing_support::waitFor([&] { return order.senders.size() > before; }));
        if (!dispatchedWhenSent && asking.send(kService, question, {}).result == DispatcherSendResult::Sent)
            dispatchedWhenSent = order.senders.size();
        ASSERT_GE(flood.fill(), 0);
    }
    ASSERT_TRUE(dispatchedWhenSent) << "root's question never found room";
    ASSERT_TRUE(testing_support::waitFor([&] { return static_cast<std::size_t>(rootsTurn()) < order.senders.size(); }));

    // One turn of the flooding user, and one more the event loop may have begun before taking it.
    const std::size_t floodTurnsBeforeRoot = static_cast<std::size_t>(rootsTurn()) - *dispatchedWhenSent;
    EXPECT_LE(floodTurnsBeforeRoot, 2u) << filled << " datagrams filled the socket";
    for (std::size_t index = 0; index < static_cast<std::size_t>(rootsTurn()); ++index)
        EXPECT_EQ(order.senders[index], std::optional<uid_t>(kNobody)) << index;
}

namespace {

using testing_support::kThirdUser;

// The service's root on its port, as the service program makes it; with now, on that clock.
std::unique_ptr<DispatcherRoot> serviceRoot(DispatcherOutbox::Now now = DispatcherOutbox::Clock::now)
{
    return std::make_unique<DispatcherRoot>(kService, [now](DispatcherRoot& owner) {
        return std::make_unique<MessagePortDelegate>(owner, DispatcherPort::kDefaultSendTimeout, now);
    });
}

struct Owner {
    uid_t user = static_cast<uid_t>(-1);
    mode_t mode = 0;
    bool socket = false;
};

Owner socketOwnerOf(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return {};
    return { status.st_uid, status.st_mode & 07777, S_ISSOCK(status.st_mode) };
}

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

    const Owner rootsOwner = socketOwnerOf(roots);
    EXPECT_TRUE(rootsOwner.socket && rootsOwner.user == 0u && rootsOwner.mode == 0600u) << roots;
    const Owner nobodysOwner = socketOwnerOf(nobodys);
    EXPECT_TRUE(nobodysOwner.socket && nobodysOwner.user == kNobody && nobodysOwner.mode == 0600u) << nobodys;
    EXPECT_FALSE(socketOwnerOf(thirds).socket) << "a user who has neither a folder nor sent anything";

    const int nobodyToOwn = sendAs(kNobody, nobodys);
    if (nobodyToOwn == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(nobodyToOwn, 0);
    EXPECT_EQ(sendAs(kNobody, roots), 1) << "refused";

    // A third user first heard from on the registered socket gets one too.
    EXPECT_EQ(sendAs(kThirdUser, DispatcherPort::socketPath(kService)), 0);
    ASSERT_TRUE(testing_support::waitFor([&] { return socketOwnerOf(thirds).socket; }));
    EXPECT_EQ(socketOwnerOf(thirds).user, kThirdUser);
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

namespace {

using SocketClock = DispatcherUserSockets::Clock;

// The device and inode of the file at path; none when nothing is there.
std::optional<std::pair<dev_t, ino_t>> fileAt(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return std::make_pair(status.st_dev, status.st_ino);
}

// Makes the namespace folder "user-<uid>" of user in ports as their programs would (made by root
// and given to them).
bool makeNamespaceFolderOf(const std::string& ports, uid_t user)
{
    const std::string folder = ports + "/user-" + std::to_string(user);
    return mkdir(folder.c_str(), 0700) == 0 && lchown(folder.c_str(), user, user) == 0;
}

bool hasOwnSocket(uid_t user)
{
    const Owner owner = socketOwnerOf(DispatcherPort::userServiceSocketPath(user));
    return owner.socket && owner.user == user;
}

// The service's root in a system root of its own, on a clock the test moves, with an object that
// records who asked it; nobody (a user with an account) and then user 4242 (one without) have
// asked it a question through the registered socket, and so have a socket of their own. Skipped
// when not root or when another user cannot reach the sandbox.
class DispatcherUserSocketTurnover : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can act as another user";
        mRoot.emplace("user-socket-turnover");
        mService = serviceRoot([this] { return mNow; });
        ASSERT_TRUE(mService->hasPort());
        mOrder.emplace(*mService, "Order");
        const int nobodyAsked = askOnTheRegisteredSocket(kNobody);
        if (nobodyAsked == testing_support::kNobodyUnavailable)
            GTEST_SKIP() << "another user cannot reach the sandbox here";
        ASSERT_EQ(nobodyAsked, 0);
        ASSERT_EQ(askOnTheRegisteredSocket(kThirdUser), 0);
        ASSERT_TRUE(hasOwnSocket(kNobody));
        ASSERT_TRUE(hasOwnSocket(kThirdUser));
        mNobodys = fileAt(DispatcherPort::userServiceSocketPath(kNobody));
        mRoots = fileAt(DispatcherPort::userServiceSocketPath(0));
    }

    void pass(SocketClock::duration time) { mNow += time; }

    // Sends a question to the socket at path as user, from an unnamed socket, while the service
    // runs: 0 when it went and the service dispatched it, 1 when the socket refused user, 2 when
    // it did not go, 3 when it went but was not dispatched.
    int ask(uid_t user, const std::string& path)
    {
        const auto asked = [&] { return std::count(mOrder->senders.begin(), mOrder->senders.end(), user); };
        const auto before = asked();
        const int sent = sendAs(user, path);
        if (sent != 0)
            return sent;
        return testing_support::waitFor([&] { return asked() > before; }) ? 0 : 3;
    }
    int askOnTheRegisteredSocket(uid_t user) { return ask(user, DispatcherPort::socketPath(kService)); }
    int askOnTheirOwnSocket(uid_t user) { return ask(user, DispatcherPort::userServiceSocketPath(user)); }

    // Sends a question to the socket at path as user, while the service runs: 0 when it went, 1
    // when the socket refused user, 2 when it did not go.
    int sendAs(uid_t user, const std::string& path)
    {
        testing_support::ProcessAsUser asking(user, [&] {
            return testing_support::sendDatagram(path, kQuestion) ? 0 : (errno == EACCES ? 1 : 2);
        });
        testing_support::waitFor([&] { return asking.ended(); });
        return asking.wait();
    }

    // Whether root's and nobody's sockets are still the ones made at the start.
    bool rootsAndNobodysStand() const
    {
        return fileAt(DispatcherPort::userServiceSocketPath(0)) == mRoots
            && fileAt(DispatcherPort::userServiceSocketPath(kNobody)) == mNobodys;
    }

    // The ports folder of the service's system root.
    std::string ports() const { return mRoot->ports(); }

    const std::string kQuestion =
        DispatcherMessage("Command_Question", {}, "Order", kService, "x", "/bin/asking").serializedData();

private:
    std::optional<OwnSystemRoot> mRoot;
    SocketClock::time_point mNow = SocketClock::now();
    std::unique_ptr<DispatcherRoot> mService;
    std::optional<DispatchOrder> mOrder;
    std::optional<std::pair<dev_t, ino_t>> mNobodys;
    std::optional<std::pair<dev_t, ino_t>> mRoots;
};

}  // namespace

// A user who has no namespace folder and has sent nothing for a while has gone: their socket is
// given back at the next sweep, while root's and an account's user's stay. When the user returns
// they get one again and are served on it; while their folder stands it is theirs however long
// they are quiet.
TEST_F(DispatcherUserSocketTurnover, ASocketIsGivenBackWhenItsUserHasGoneAndMadeAgainWhenTheyReturn)
{
    // Not quiet long enough yet: kept at the sweep that root's question brings.
    pass(DispatcherUserSockets::kQuietBeforeGivenBack - std::chrono::seconds(1));
    ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    EXPECT_TRUE(hasOwnSocket(kThirdUser));

    pass(DispatcherUserSockets::kSweepInterval);
    ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    EXPECT_FALSE(fileAt(DispatcherPort::userServiceSocketPath(kThirdUser))) << "given back";
    EXPECT_TRUE(rootsAndNobodysStand()) << "nobody has an account";

    // The user returns, with a namespace folder this time.
    ASSERT_TRUE(makeNamespaceFolderOf(ports(), kThirdUser));
    ASSERT_EQ(askOnTheRegisteredSocket(kThirdUser), 0);
    ASSERT_TRUE(hasOwnSocket(kThirdUser));
    EXPECT_EQ(askOnTheirOwnSocket(kThirdUser), 0) << "served on their own socket";
    EXPECT_EQ(sendAs(kNobody, DispatcherPort::userServiceSocketPath(kThirdUser)), 1) << "theirs alone";

    pass(DispatcherUserSockets::kQuietBeforeGivenBack + DispatcherUserSockets::kSweepInterval);
    ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    EXPECT_TRUE(hasOwnSocket(kThirdUser)) << "a user whose folder stands has not gone";
}

namespace {

// How root takes a user's socket file away, and what makes the service look.
struct TakenAway {
    const char* name;
    bool renamed;       // renamed beside it, else removed
    bool userAsksNext;  // the user's next question on the registered socket, else the sweep
};

class DispatcherUserSocketFiles : public DispatcherUserSocketTurnover, public testing::WithParamInterface<TakenAway> {};

}  // namespace

// A socket file that root removed or renamed away is made again, at the user's next question on
// the registered socket or at the next sweep, and the user is served on it.
TEST_P(DispatcherUserSocketFiles, ASocketFileRootTookAwayIsMadeAgain)
{
    const std::string path = DispatcherPort::userServiceSocketPath(kThirdUser);
    const auto made = fileAt(path);
    if (GetParam().renamed)
        ASSERT_EQ(rename(path.c_str(), (path + ".aside").c_str()), 0);
    else
        ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_FALSE(hasOwnSocket(kThirdUser));

    if (GetParam().userAsksNext) {
        ASSERT_EQ(askOnTheRegisteredSocket(kThirdUser), 0);
    } else {
        pass(DispatcherUserSockets::kSweepInterval);
        ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    }
    ASSERT_TRUE(hasOwnSocket(kThirdUser));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(askOnTheirOwnSocket(kThirdUser), 0) << "served on it";
    if (GetParam().renamed) {
        EXPECT_EQ(fileAt(path + ".aside"), made) << "what root renamed is left as root left it";
    }
}

INSTANTIATE_TEST_SUITE_P(RootTakesItAway, DispatcherUserSocketFiles,
                         testing::Values(TakenAway { "RemovedThenTheUserAsks", false, true },
                                         TakenAway { "RenamedThenTheSweep", true, false }),
                         [](const testing::TestParamInfo<TakenAway>& info) { return std::string(info.param.name); });

// 300 ids of one user each send once. The service gives a socket to 256 of them and no more, and
// keeps root's and an account's user's whatever they do. A user who comes after them while they
// have all just sent has none yet; once they have been quiet for a short while, that user takes
// the socket of one of them, but not the one of an id that has just sent again.
TEST_F(DispatcherUserSocketTurnover, ThreeHundredIdsSendingOnceLeaveALaterUserASocketOfTheirOwn)
{
    pass(DispatcherUserSockets::kQuietBeforeGivenBack + DispatcherUserSockets::kSweepInterval);
    ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    ASSERT_FALSE(hasOwnSocket(kThirdUser)) << "4242 arrives after the crowd";

    constexpr uid_t kFirstId = 100000;
    constexpr uid_t kIds = 300;
    {
        const std::string registered = DispatcherPort::socketPath(kService);
        std::vector<testing_support::ProcessAsUser> crowd;
        crowd.reserve(kIds);
        for (uid_t id = kFirstId; id < kFirstId + kIds; ++id)
            crowd.emplace_back(id, [&] { return testing_support::sendDatagram(registered, kQuestion) ? 0 : 1; });
        ASSERT_TRUE(testing_support::waitFor([&] {
            return std::all_of(crowd.begin(), crowd.end(), [](testing_support::ProcessAsUser& one) { return one.ended(); });
        }));
        for (testing_support::ProcessAsUser& one : crowd)
            ASSERT_EQ(one.wait(), 0);
    }
    // Behind all of them on the registered socket: once dispatched, every one was taken.
    ASSERT_EQ(askOnTheRegisteredSocket(0), 0);
    const auto idsWithSockets = [&] {
        std::vector<uid_t> ids;
        for (uid_t id = kFirstId; id < kFirstId + kIds; ++id) {
            if (hasOwnSocket(id))
                ids.push_back(id);
        }
        return ids;
    };
    ASSERT_EQ(idsWithSockets().size(), DispatcherUserSockets::kMaximumUserSockets);

    EXPECT_EQ(askOnTheRegisteredSocket(kThirdUser), 0);
    EXPECT_FALSE(hasOwnSocket(kThirdUser)) << "every id has just sent";

    pass(DispatcherUserSockets::kQuietBeforeTaken);
    const uid_t busy = idsWithSockets().front();
    ASSERT_EQ(askOnTheRegisteredSocket(busy), 0);
    ASSERT_EQ(askOnTheRegisteredSocket(kThirdUser), 0);
    ASSERT_TRUE(hasOwnSocket(kThirdUser));
    EXPECT_EQ(askOnTheirOwnSocket(kThirdUser), 0) << "served on their own socket";
    EXPECT_TRUE(hasOwnSocket(busy)) << "an id that has just sent keeps its socket";
    EXPECT_EQ(idsWithSockets().size(), DispatcherUserSockets::kMaximumUserSockets - 1);
    EXPECT_TRUE(rootsAndNobodysStand());
}

// Once every socket is held, new ids take quiet ones' sockets at a bounded pace: within one quiet
// interval only a few, so that a crowd which keeps the registered socket full cannot make the
// service make and give back sockets without pause.
TEST_F(DispatcherUserSocketTurnover, NewIdsTakeQuietOnesSocketsAtABoundedPace)
{
    constexpr uid_t kFirstId = 100000;
    // The fixture's 4242 holds one of the sockets counted against the bound.
    const uid_t held = static_cast<uid_t>(DispatcherUserSockets::kMaximumUserSockets) - (hasOwnSocket(kThirdUser) ? 1 : 0);
    const std::string registered = DispatcherPort::socketPath(kService);
    const auto sendFrom = [&](uid_t first, uid_t count) {
        std::vector<testing_support::ProcessAsUser> ids;
        ids.reserve(count);
        for (uid_t id = first; id < first + count; ++id)
            ids.emplace_back(id, [&] { return testing_support::sendDatagram(registered, kQuestion) ? 0 : 1; });
        EXPECT_TRUE(testing_support::waitFor([&] {
            return std::all_of(ids.begin(), ids.end(), [](testing_support::ProcessAsUser& one) { return one.ended(); });
        }));
        for (testing_support::ProcessAsUser& one : ids)
            EXPECT_EQ(one.wait(), 0);
        ASSERT_EQ(askOnTheRegisteredSocket(0), 0);  // behind them: all taken off the socket
    };
    const auto withSockets = [&](uid_t first, uid_t count) {
        uid_t found = 0;
        for (uid_t id = first; id < first + count; ++id)
            found += hasOwnSocket(id) ? 1 : 0;
        return found;
    };
    sendFrom(kFirstId, held);
    ASSERT_EQ(withSockets(kFirstId, held), held);

    pass(DispatcherUserSockets::kQuietBeforeTaken);
    const uid_t later = kFirstId + held;
    constexpr uid_t kLater = 3 * DispatcherUserSockets::kMostTakenPerInterval;
    sendFrom(later, kLater);
    EXPECT_EQ(withSockets(later, kLater), DispatcherUserSockets::kMostTakenPerInterval);

    pass(DispatcherUserSockets::kQuietBeforeTaken);
    sendFrom(later, kLater);
    EXPECT_EQ(withSockets(later, kLater), 2 * DispatcherUserSockets::kMostTakenPerInterval);
    EXPECT_TRUE(rootsAndNobodysStand());
}

namespace {

// Makes count empty files "user-<N>" of nobody's in ports, N from first on, as nobody; false when
// nobody cannot.
bool plantNamesAsNobody(const std::string& ports, uid_t first, int count)
{
    return testing_support::runAsNobody([&] {
        for (int index = 0; index < count; ++index) {
            const std::string name = ports + "/user-" + std::to_string(first + static_cast<uid_t>(index));
            const int planted = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (planted < 0)
                return testing_support::kNobodyUnavailable;
            close(planted);
        }
        return 0;
    }) == 0;
}

}  // namespace

// Every account is found at start from the user database alone, whatever another user put in the
// ports folder (20,000 planted names): no status call at all here, where there are no runtime
// folders. Users without an account are found by their own names: a folder made later in the
// crowded folder with a status call or two; and while another user makes thousands of names at
// once, each pass looks at a bounded number of them.
TEST(DispatcherUserSockets, AUserBehindPlantedNamesIsFoundAndAChangeCostsBoundedWork)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("planted-names");
    const std::vector<uid_t> accounts = platform::accountUsers(NamespaceUsersWatch::kMostAccounts);
    ASSERT_FALSE(accounts.empty());
    if (!plantNamesAsNobody(root.ports(), 100000, 20000))
        GTEST_SKIP() << "another user cannot reach the sandbox here";

    std::set<uid_t> found;
    std::set<uid_t> kept;
    NamespaceUsersWatch watch([&](uid_t user) { return found.count(user) > 0 || kept.count(user) > 0; },
                              [&found](uid_t user) { found.insert(user); }, [&kept](uid_t user) { kept.insert(user); });
    EXPECT_EQ(kept, std::set<uid_t>(accounts.begin(), accounts.end())) << "every account, from the start";
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(watch.work().statusCalls, 0u) << "none for the accounts, none for the planted names";

    // A user without an account makes their folder in the crowded ports folder.
    const std::size_t before = watch.work().statusCalls;
    ASSERT_TRUE(makeNamespaceFolderOf(root.ports(), kThirdUser));
    ASSERT_TRUE(testing_support::waitFor([&] { return found.count(kThirdUser) > 0; }));
    EXPECT_LE(watch.work().statusCalls - before, 2u) << "the folder made, then given to its user";

    // Another user's burst of names, then another user without an account.
    ASSERT_TRUE(plantNamesAsNobody(root.ports(), 200000, 5000));
    ASSERT_TRUE(makeNamespaceFolderOf(root.ports(), kThirdUser + 1));
    ASSERT_TRUE(testing_support::waitFor([&] { return found.count(kThirdUser + 1) > 0; }));
    EXPECT_LE(watch.work().mostStatusCallsInAPass,
              std::max(accounts.size(), platform::FolderEvents::kMostBytesPerRead / sizeof(inotify_event)));
}

// A program whose user has no socket at the service yet asks its first question through a socket
// of its own: the user has no account, so only the program can tell the service of them; their
// folder was made before the service started, behind 20,000 names another user planted, or by the
// program itself just now. The registered socket is closed to them here, so the question reaches
// the service only through their own socket.
TEST(DispatcherUserSockets, AProgramsFirstQuestionGoesThroughASocketOfItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("first-question");
    if (!plantNamesAsNobody(root.ports(), 100000, 20000))
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    const uid_t earlier = kThirdUser;   // folder made before the service started
    const uid_t fresh = kThirdUser + 1;  // folder made by the program
    ASSERT_TRUE(makeNamespaceFolderOf(root.ports(), earlier));
    const std::unique_ptr<DispatcherRoot> service = serviceRoot();
    ASSERT_TRUE(service->hasPort());
    DispatchOrder order(*service, "Order");
    ASSERT_EQ(chmod(DispatcherPort::socketPath(kService).c_str(), 0600), 0);
    ASSERT_FALSE(socketOwnerOf(DispatcherPort::userServiceSocketPath(earlier)).socket) << "the service cannot know of them";

    std::vector<testing_support::ProcessAsUser> programs;
    for (const uid_t user : { earlier, fresh }) {
        programs.emplace_back(user, [] {
            DispatcherPort port("/bin/fresh", std::chrono::milliseconds(0));
            port.setOwnServiceSocketWait(testing_support::kPatience);  // the machine may be loaded; it never waits so long
            const std::string question = DispatcherMessage("Command_Question", {}, "Order", kService, "x", "/bin/fresh").serializedData();
            return port.isRegistered() && port.send(kService, question, {}).result == DispatcherSendResult::Sent ? 0 : 1;
        });
    }
    const auto dispatchedFrom = [&](uid_t user) {
        return std::find(order.senders.begin(), order.senders.end(), std::optional<uid_t>(user)) != order.senders.end();
    };
    testing_support::waitFor([&] {
        return (dispatchedFrom(earlier) || programs[0].ended()) && (dispatchedFrom(fresh) || programs[1].ended());
    });
    EXPECT_EQ(programs[0].wait(), 0) << "the program whose folder was there before the service";
    EXPECT_EQ(programs[1].wait(), 0) << "the program that made its folder";
    EXPECT_TRUE(testing_support::waitFor([&] { return dispatchedFrom(earlier) && dispatchedFrom(fresh); }));
}

namespace {

// Waits, in a child of another user, until the file at path exists; false when it did not come
// in time. Plain, without an event loop: the child's copy of the test's objects stays untouched.
bool awaitFile(const std::string& path)
{
    const auto end = std::chrono::steady_clock::now() + testing_support::kPatience;
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        usleep(1000);
    }
    return true;
}

const std::string kAskingProgram = "/bin/asking";

// A question to the "Order" object of the service, as a program of kAskingProgram sends it.
std::string orderQuestion()
{
    return DispatcherMessage("Command_Question", {}, "Order", kService, "x", kAskingProgram).serializedData();
}

bool dispatchedFrom(const DispatchOrder& order, uid_t user)
{
    return std::find(order.senders.begin(), order.senders.end(), std::optional<uid_t>(user)) != order.senders.end();
}

}  // namespace

// Every one of the system's accounts has a socket of their own from the service's start, before any
// datagram and without any namespace folder or touch: given to that user, 0600. A program of an
// account that does not wait at all asks its first question through it (the registered socket is
// closed to it here).
TEST(DispatcherUserSockets, AUserWithAnAccountHasTheirSocketFromTheStart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("accounts-from-start");
    const std::vector<uid_t> accounts = platform::accountUsers(NamespaceUsersWatch::kMostAccounts);
    const auto account = std::find_if(accounts.begin(), accounts.end(), [](uid_t uid) { return uid != 0; });
    if (account == accounts.end())
        GTEST_SKIP() << "this system has no account besides root";
    const std::unique_ptr<DispatcherRoot> service = serviceRoot();
    ASSERT_TRUE(service->hasPort());
    ASSERT_EQ(entriesStartingWith(root.ports(), "user-"), std::vector<std::string> {}) << "no namespace folder";
    for (const uid_t user : accounts) {
        const Owner owner = socketOwnerOf(DispatcherPort::userServiceSocketPath(user));
        EXPECT_TRUE(owner.socket && owner.user == user && owner.mode == 0600u) << "the socket of account " << user;
    }

    DispatchOrder order(*service, "Order");
    ASSERT_EQ(chmod(DispatcherPort::socketPath(kService).c_str(), 0600), 0);
    testing_support::ProcessAsUser program(*account, [] {
        DispatcherPort port(kAskingProgram, std::chrono::milliseconds(0));
        port.setOwnServiceSocketWait(std::chrono::milliseconds(0));
        return port.isRegistered() && port.send(kService, orderQuestion(), {}).result == DispatcherSendResult::Sent ? 0 : 1;
    });
    testing_support::waitFor([&] { return dispatchedFrom(order, *account) || program.ended(); });
    const int sent = program.wait();
    if (sent == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(testing_support::waitFor([&] { return dispatchedFrom(order, *account); }));
}

// A running program of a user without an account, whose service stops and starts again, asks its
// next question through a socket of its own at the new service: it finds that the service is a new
// one and tells it of its user as at its first question. The registered socket is closed to it
// at every service, so a question reaches them only through the user's own socket. The service
// starts again several times: a new service's socket may get the inode its predecessor's freed.
TEST(DispatcherUserSockets, AProgramWhoseServiceStartsAgainAsksThroughItsOwnSocketAgain)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    constexpr int kStartsAgain = 6;
    OwnSystemRoot root("service-again");
    std::unique_ptr<DispatcherRoot> service = serviceRoot();
    ASSERT_TRUE(service->hasPort());
    std::optional<DispatchOrder> order;
    order.emplace(*service, "Order");
    ASSERT_EQ(chmod(DispatcherPort::socketPath(kService).c_str(), 0600), 0);
    const auto startedAgain = [](int start) { return Sandbox::current().folder() + "/service-started-again-" + std::to_string(start); };

    testing_support::ProcessAsUser program(kThirdUser, [&] {
        DispatcherPort port(kAskingProgram, std::chrono::milliseconds(0));
        port.setOwnServiceSocketWait(testing_support::kPatience);  // the machine may be loaded; it never waits so long
        if (!port.isRegistered() || port.send(kService, orderQuestion(), {}).result != DispatcherSendResult::Sent)
            return 1;
        for (int start = 1; start <= kStartsAgain; ++start) {
            if (!awaitFile(startedAgain(start)))
                return 2;
            if (port.send(kService, orderQuestion(), {}).result != DispatcherSendResult::Sent)
                return 10 + start;
        }
        return 0;
    });
    const bool first = testing_support::waitFor([&] { return dispatchedFrom(*order, kThirdUser) || program.ended(); })
        && dispatchedFrom(*order, kThirdUser);
    if (!first && program.wait() == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    ASSERT_TRUE(first) << "the first question";

    for (int start = 1; start <= kStartsAgain; ++start) {
        order.reset();
        service.reset();
        service = serviceRoot();
        ASSERT_TRUE(service->hasPort());
        order.emplace(*service, "Order");
        ASSERT_EQ(chmod(DispatcherPort::socketPath(kService).c_str(), 0600), 0);
        ASSERT_FALSE(hasOwnSocket(kThirdUser)) << "the new service cannot know of the user yet";
        std::filesystem::create_directories(startedAgain(start));
        ASSERT_TRUE(testing_support::waitFor([&] { return dispatchedFrom(*order, kThirdUser) || program.ended(); }));
        ASSERT_TRUE(dispatchedFrom(*order, kThirdUser)) << "the question after start " << start << "; the program ended with "
                                                        << program.wait();
    }
    EXPECT_EQ(program.wait(), 0);
}

// A service that runs as a user other than root cannot give another user a socket: it makes none
// for them, whatever finds them, and another user's program does not wait for one at its first send
// (its wait is set longer than the test may take); that program does not send to another user's
// service at all.
TEST(DispatcherUserSockets, AServiceOfAnotherUserMakesNoSocketForOthersAndTheirProgramsDoNotWait)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    OwnSystemRoot root("service-of-a-user");
    const uid_t serviceUser = kThirdUser;
    const uid_t otherUser = kThirdUser + 1;
    // Signs between the test and the service, which may make its own there.
    const std::string signs = Sandbox::current().folder() + "/user-service-signs";
    ASSERT_TRUE(std::filesystem::create_directories(signs));
    ASSERT_EQ(chmod(signs.c_str(), 0777), 0);
    const std::string ready = signs + "/ready";
    const std::string stop = signs + "/stop";

    testing_support::ProcessAsUser service(serviceUser, [&] {
        DispatcherPort port(kService, std::chrono::milliseconds(0));
        if (!port.isRegistered() || !port.keepsUserSockets())
            return 1;
        // Found as an account, as a namespace folder, and by a datagram: never a socket.
        if (port.keepUserSocket(otherUser) != -1 || port.userSocket(otherUser) != port.descriptor()
            || port.userSocket(0) != port.descriptor())
            return 2;
        port.sweepUserSockets();
        if (port.hasUserSocket(otherUser) || port.hasUserSocket(0) || port.userSocket(serviceUser) == port.descriptor())
            return 3;
        return mkdir(ready.c_str(), 0755) == 0 && awaitFile(stop) ? 0 : 4;
    });
    const bool started = testing_support::waitFor([&] { return access(ready.c_str(), F_OK) == 0 || service.ended(); })
        && access(ready.c_str(), F_OK) == 0;
    if (!started && service.wait() == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    ASSERT_TRUE(started) << "the service ended with " << service.wait();
    EXPECT_FALSE(fileAt(DispatcherPort::userServiceSocketPath(otherUser)));
    EXPECT_FALSE(fileAt(DispatcherPort::userServiceSocketPath(0)));
    EXPECT_TRUE(hasOwnSocket(serviceUser));

    testing_support::ProcessAsUser program(otherUser, [] {
        DispatcherPort port(kAskingProgram, std::chrono::milliseconds(0));
        port.setOwnServiceSocketWait(std::chrono::hours(1));
        return port.isRegistered() && port.send(kService, orderQuestion(), {}).result == DispatcherSendResult::NoSuchPort ? 0 : 1;
    });
    EXPECT_TRUE(testing_support::waitFor([&] { return program.ended(); })) << "the program waited";
    EXPECT_EQ(program.wait(), 0);
    std::filesystem::create_directories(stop);
    EXPECT_EQ(service.wait(), 0);
}

namespace {

// The service's root in a system root of its own, where nobody (a user with an account) has a
// namespace folder from before the start, and so a socket of their own; with the object that
// records who asked it, and the service's transport. Skipped when not root.
class ServiceOfPeople : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can act as another user";
        mRoot.emplace(std::string("people-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(makeNamespaceFolderOf(mRoot->ports(), kNobody));
        mService = std::make_unique<DispatcherRoot>(kService, [this](DispatcherRoot& owner) {
            auto made = std::make_unique<MessagePortDelegate>(owner);
            mTransport = made.get();
            return made;
        });
        ASSERT_TRUE(mService->hasPort());
        mOrder.emplace(*mService, "Order");
        ASSERT_TRUE(hasOwnSocket(kNobody));
    }

    // How many of the dispatched messages came from user.
    long dispatchedFrom(uid_t user) const
    {
        return std::count(mOrder->senders.begin(), mOrder->senders.end(), std::optional<uid_t>(user));
    }
    // How many messages were dispatched from index on before the first of user; -1 when none came.
    long turnsBefore(uid_t user, std::size_t index) const
    {
        const auto first = std::find(mOrder->senders.begin() + static_cast<long>(index), mOrder->senders.end(), user);
        return first == mOrder->senders.end() ? -1 : first - mOrder->senders.begin() - static_cast<long>(index);
    }

    const std::string kQuestion =
        DispatcherMessage("Command_Question", {}, "Order", kService, "x", "/bin/asking").serializedData();

    std::optional<OwnSystemRoot> mRoot;
    std::unique_ptr<DispatcherRoot> mService;
    MessagePortDelegate* mTransport = nullptr;
    std::optional<DispatchOrder> mOrder;
};

// Ids from 100000 on without an account, each in a process of its own: each asks once on the
// registered socket, which gives it a socket of its own, then sends as fast as the service takes
// it on both, trying again at once when one is full, until the object goes.
class CrowdOfIds {
public:
    static constexpr uid_t kFirst = 100000;

    explicit CrowdOfIds(int ids, const std::string& question)
        : mStop(Sandbox::current().folder() + "/stop-crowd")
    {
        mIds.reserve(static_cast<std::size_t>(ids));
        for (uid_t id = kFirst; id < kFirst + static_cast<uid_t>(ids); ++id) {
            mIds.emplace_back(id, [stop = mStop, question] {
                const platform::UnixSocketAddress registered(DispatcherPort::socketPath(kService));
                const int unnamed = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const auto end = std::chrono::steady_clock::now() + testing_support::kPatience;
                const auto spinning = [&] { return access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end; };
                const auto sendTo = [&](const platform::UnixSocketAddress& address) {
                    return sendto(unnamed, question.data(), question.size(), MSG_DONTWAIT, address.get(), address.length()) > 0;
                };
                while (!sendTo(registered) && spinning()) {
                }
                std::string own;
                while (own.empty() && spinning())
                    own = DispatcherPort::standingUserServiceSocket(getuid());
                if (own.empty())
                    return testing_support::kNobodyUnavailable;
                const platform::UnixSocketAddress ownAddress(own);
                for (long tries = 0; (tries & 1023) != 0 || spinning(); ++tries) {
                    sendTo(ownAddress);
                    sendTo(registered);
                }
                return 0;
            });
        }
    }
    ~CrowdOfIds() { stop(); }

    static bool noneHasAnAccount(int ids)
    {
        for (uid_t id = kFirst; id < kFirst + static_cast<uid_t>(ids); ++id) {
            if (platform::userNameOf(id))
                return false;
        }
        return true;
    }
    // How many ids have a socket of their own at the service now.
    int withOwnSockets() const
    {
        int count = 0;
        for (uid_t id = kFirst; id < kFirst + static_cast<uid_t>(mIds.size()); ++id)
            count += hasOwnSocket(id) ? 1 : 0;
        return count;
    }
    // Stops them; how many reached their own socket.
    int stop()
    {
        std::filesystem::create_directories(mStop);
        int reached = 0;
        for (testing_support::ProcessAsUser& id : mIds)
            reached += id.wait() == 0 ? 1 : 0;
        mIds.clear();
        return reached;
    }

private:
    std::string mStop;
    std::vector<testing_support::ProcessAsUser> mIds;
};

}  // namespace

// Thirty-two ids without an account keep the registered socket and their own sockets full. They
// are one share: the service holds one queue for all of them, and root's question, and that of
// nobody (a user with an account), sent through their own sockets, are each dispatched after a
// few messages at most, not after a turn of each id. The ids are answered too, in their share.
TEST_F(ServiceOfPeople, ACrowdOfIdsCannotKeepARealUsersQuestionOut)
{
    constexpr int kIds = 32;
    if (!CrowdOfIds::noneHasAnAccount(kIds))
        GTEST_SKIP() << "ids from 100000 on have accounts here";
    CrowdOfIds crowd(kIds, kQuestion);
    std::size_t mostWaiting = 0;
    const auto flooded = [&] {
        mostWaiting = std::max(mostWaiting, mTransport->waitingCount());
        return crowd.withOwnSockets() == kIds && mOrder->dispatched > 100;
    };
    if (!testing_support::waitFor(flooded) && crowd.stop() == 0)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    ASSERT_EQ(crowd.withOwnSockets(), kIds);

    DispatcherPort asking("/bin/asking", std::chrono::milliseconds(0));
    const std::size_t rootSentAt = mOrder->senders.size();
    ASSERT_EQ(asking.send(kService, kQuestion, {}).result, DispatcherSendResult::Sent);
    ASSERT_TRUE(testing_support::waitFor([&] {
        mostWaiting = std::max(mostWaiting, mTransport->waitingCount());
        return turnsBefore(0, rootSentAt) >= 0;
    }));

    // Sent while the service does nothing: it waits in nobody's own socket.
    testing_support::ProcessAsUser nobodyAsking(kNobody, [&] {
        return testing_support::sendDatagram(DispatcherPort::userServiceSocketPath(kNobody), kQuestion) ? 0 : 1;
    });
    ASSERT_EQ(nobodyAsking.wait(), 0);
    const std::size_t nobodySentAt = mOrder->senders.size();
    ASSERT_TRUE(testing_support::waitFor([&] {
        mostWaiting = std::max(mostWaiting, mTransport->waitingCount());
        return turnsBefore(kNobody, nobodySentAt) >= 0;
    }));

    // The pass that takes it may dispatch first, then a turn of the crowd, and one more the event
    // loop may have begun.
    EXPECT_LE(turnsBefore(0, rootSentAt), 3) << "messages dispatched before root's question";
    EXPECT_LE(turnsBefore(kNobody, nobodySentAt), 3) << "messages dispatched before nobody's question";
    EXPECT_LE(mostWaiting, DispatcherInbox::kDefaultLimits.datagramsPerUser + 2) << "one queue for all the ids";
    std::set<uid_t> answeredIds;
    for (const std::optional<uid_t>& sender : mOrder->senders) {
        if (sender && *sender >= CrowdOfIds::kFirst)
            answeredIds.insert(*sender);
    }
    EXPECT_GT(answeredIds.size(), 1u) << "the ids are served in their share";
    EXPECT_EQ(crowd.stop(), kIds);
}

// A user with an account sends a burst of 1,000 questions to their own socket, each send waiting
// until the socket takes it, while the service dispatches one at a time. Reading that socket
// stops while the user's queue is full and goes on once there is room, so nothing is dropped.
TEST_F(ServiceOfPeople, ARealUsersBurstOnTheirOwnSocketLosesNothing)
{
    constexpr long kBurst = 1000;
    testing_support::ProcessAsUser burst(kNobody, [&] {
        const platform::UniqueFd unnamed(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const timeval patience { static_cast<time_t>(testing_support::kPatience.count() / 1000), 0 };
        setsockopt(unnamed.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        const platform::UnixSocketAddress own(DispatcherPort::userServiceSocketPath(kNobody));
        for (long sent = 0; sent < kBurst; ++sent) {
            if (sendto(unnamed.get(), kQuestion.data(), kQuestion.size(), 0, own.get(), own.length()) <= 0)
                return 1;
        }
        return 0;
    });
    testing_support::waitFor([&] { return dispatchedFrom(kNobody) == kBurst || burst.ended(); });
    const int sent = burst.wait();
    if (sent == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox here";
    EXPECT_EQ(sent, 0) << "every send went";
    EXPECT_TRUE(testing_support::waitFor([&] { return dispatchedFrom(kNobody) == kBurst; })) << dispatchedFrom(kNobody);
}
