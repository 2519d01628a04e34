/*
 * Exercises named message ports that are Unix datagram sockets in the file system: how a root name
 * becomes a path, who may reach it, and how messages and answers travel. A typical test registers
 * ports, sends by root name, polls on the Qt event loop until the datagram is taken, and answers
 * at the sender path that came with it. Raw sockets play peers that do not go through the port
 * class, and later tests run whole dispatcher roots over the same transport. The tests share the
 * files below the current system root, so the scopes and lifetimes of ports matter: a port's
 * socket file goes when the port does.
 */
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "EchoObject.h"
#include "tests/support/OtherUser.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"
#include "RecordingTarget.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/Sandbox.h"
#include "platform/SystemRoot.h"
#include "tests/support/TraceLog.h"
#include "tests/support/WaitFor.h"

#include <QCryptographicHash>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace {

// Unlike the other root names here, this one maps to a socket in the system folder that is the
// same for two different users.
const std::string kService = DispatcherRoot::kServiceRootName;

// Permission bits without the file type, and 0 if nothing is there, so a missing file fails a
// comparison with the expected mode. lstat describes a link itself and not its target.
mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Uses lstat, so a link that points nowhere still counts as existing.
bool exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Waits on the event loop until the port has a datagram, then takes it.
bool receiveOne(DispatcherPort& port, std::string& text, DispatcherReplyPort& sender)
{
    // An empty queue makes receive return false, so it is simply tried again while events are
    // processed; after 5000 ms without a datagram the result is false and the caller's assertion
    // ends the test.
    return QTest::qWaitFor([&] { return port.receive(text, sender); }, 5000);
}

// A socket bound at path as any peer could bind one; closed with the object (the file stays).
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path)
    {
        // Binding fails if the folder is missing, and no port may have created it yet.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        mSocket = testing_support::bindDatagramSocket(path);
    }
    bool isBound() const { return mSocket.valid(); }
    bool sendTo(const std::string& path, const std::string& text) const
    {
        return testing_support::sendDatagram(mSocket.get(), path, text);
    }

private:
    platform::UniqueFd mSocket;
};

// Built anew at each call and not kept in a constant, because the system root can change while the
// tests run.
std::string portsFolder()
{
    return platform::systemRoot() + "/var/run/zerva";
}

}  // namespace

TEST(DispatcherPortTest, NamesSocketsBySha1OfTheRootName)
{
    // Two fixed digests pin the result without relying on Qt; the loop below then compares many
    // lengths with Qt's own hash.
    EXPECT_EQ(DispatcherPort::sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(DispatcherPort::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::string bytes;
    // SHA-1 works on 64-byte blocks and pads with at least 9 bytes, so 55 bytes still fit one
    // block while 56 need a second. Lengths 0 to 199 pass each remainder of 64 at least three
    // times.
    for (int length = 0; length < 200; ++length) {  // every padding case
        EXPECT_EQ(DispatcherPort::sha1Hex(bytes),
                  QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toHex().toStdString());
        // The cast wraps at 256, which gives varied bytes, many of them outside ASCII: 11, 48, 85
        // and so on. At length 145 the sum is 5376, or 21 * 256, so a zero byte is added and the
        // longer inputs also check that hashing does not stop there.
        bytes += static_cast<char>(length * 37 + 11);
    }

    const std::string folder = platform::systemRoot() + "/var/run/zerva/";
    // The user id does not enter the service's path, so users 1000 and 1001 find the same socket.
    // Other names get a folder per user, as the manager's path below shows.
    EXPECT_EQ(DispatcherPort::socketPath(kService, 1000), folder + "system/" + DispatcherPort::sha1Hex(kService));
    EXPECT_EQ(DispatcherPort::socketPath(kService, 1001), DispatcherPort::socketPath(kService, 1000));
    const std::string manager = "/Applications/Zerva Drivestead.app/Contents/MacOS/Zerva Drivestead";
    EXPECT_EQ(DispatcherPort::socketPath(manager, 1000), folder + "user-1000/" + DispatcherPort::sha1Hex(manager));
    EXPECT_NE(DispatcherPort::socketPath(manager, 1001), DispatcherPort::socketPath(manager, 1000));
    // Leaving out the user means the effective user of this process.
    EXPECT_EQ(DispatcherPort::socketPath(manager), DispatcherPort::socketPath(manager, geteuid()));
}

TEST(DispatcherPortTest, RegistersWithOwnerOnlyOrSystemWidePermissions)
{
    {
        // Both ports live in an inner scope, so that the checks after it see what their
        // destructors leave behind.
        DispatcherPort client("/bin/client");
        DispatcherPort service(kService);
        ASSERT_TRUE(client.isRegistered());
        ASSERT_TRUE(service.isRegistered());
        EXPECT_EQ(client.path(), DispatcherPort::socketPath("/bin/client"));
        // Sending to a Unix socket needs write permission on its file. 0600 in a 0700 folder
        // therefore keeps a client port to its own user, while 0666 on the service's socket lets
        // other users send to it.
        EXPECT_EQ(modeOf(client.path()), 0600u);
        EXPECT_EQ(modeOf(std::filesystem::path(client.path()).parent_path()), 0700u);
        EXPECT_EQ(modeOf(service.path()), 0666u);
        EXPECT_EQ(DispatcherPort::lookup("/bin/client"), client.path());
        EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
        EXPECT_EQ(DispatcherPort::lookup("/bin/nobody"), "");
    }
    // Destroying a port removes its socket file, so later lookups do not find a name that nobody
    // serves.
    EXPECT_FALSE(exists(DispatcherPort::socketPath("/bin/client")));
    EXPECT_FALSE(exists(DispatcherPort::socketPath(kService)));
}

TEST(DispatcherPortTest, APortInANamespaceOfAnotherUserIsNotTheService)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered());
    const std::string folder = std::filesystem::path(service.path()).parent_path();
    // Only the owner of the folder changes; the service's socket stays in place and open. What
    // follows thus depends on who owns the folder, not on whether the socket exists.
    ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(DispatcherPort::lookup(kService), "");
    // Sending by name is refused in the same way, even for the port that is registered there
    // itself.
    EXPECT_EQ(service.send(kService, "text", {}).result, DispatcherSendResult::NoSuchPort);
    // With the folder given back the name resolves again without a new registration, so the
    // earlier refusal must not stick.
    ASSERT_EQ(lchown(folder.c_str(), 0, 0), 0);
    EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
}

TEST(DispatcherPortTest, TakesOverAStaleOrLiveNameAndLeavesTheNewOwnerAlone)
{
    const std::string stalePath = DispatcherPort::socketPath("/bin/stale");
    // Binding to a path that already exists fails, so registering has to replace whatever file is
    // there, here a plain one.
    testing_support::writeFile(stalePath, "left behind");
    DispatcherPort stale("/bin/stale");
    EXPECT_TRUE(stale.isRegistered());

    // Held by pointer so that it can be destroyed before the port that takes over its name; two
    // plain locals would go in the opposite order.
    auto first = std::make_unique<DispatcherPort>("/bin/same");
    DispatcherPort second("/bin/same");
    ASSERT_TRUE(second.isRegistered());
    // The first port's cleanup must not remove the file at its path, since that file now belongs
    // to the second port.
    first.reset();
    EXPECT_TRUE(exists(second.path()));

    DispatcherPort sender("/bin/sender");
    EXPECT_EQ(sender.send("/bin/same", "hello", "").result, DispatcherSendResult::Sent);
    std::string text;
    DispatcherReplyPort from;
    ASSERT_TRUE(receiveOne(second, text, from));
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(from, sender.path());
}

// A datagram larger than any message of the programs is dropped unread, counted, and the port goes
// on with the next; nor does a port send one.
TEST(DispatcherPortTest, DropsDatagramsLargerThanTheLargestMessage)
{
    DispatcherPort receiver("/bin/receiver");
    DispatcherPort sender("/bin/sender");
    // Any peer may send one, as large as its buffer takes.
    const platform::UniqueFd raw(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int buffer = 1024 * 1024;
    // Linux caps this size silently, so success here does not prove that the buffer is large
    // enough; the two assertions on sending below do.
    ASSERT_EQ(setsockopt(raw.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
    TraceLog log;
    const std::string largest(DispatcherPort::kLargestMessage, 'L');
    // One byte over the limit goes first and exactly the limit second, so the receive below must
    // step over the first datagram to return the second.
    ASSERT_TRUE(testing_support::sendDatagram(raw.get(), receiver.path(), largest + "x"));
    ASSERT_TRUE(testing_support::sendDatagram(raw.get(), receiver.path(), largest));

    std::string text;
    DispatcherReplyPort from;
    ASSERT_TRUE(receiveOne(receiver, text, from));
    // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole text.
    EXPECT_TRUE(text == largest) << text.size();
    EXPECT_EQ(receiver.oversizeDropped(), 1u);
    EXPECT_TRUE(log.contains("unread (larger than " + std::to_string(DispatcherPort::kLargestMessage) + "; 1 dropped so far)"))
        << log.text();

    // The same size through a port is refused at the sender; the empty receive that follows shows
    // that nothing was queued.
    const DispatcherSendStatus refused = sender.send("/bin/receiver", largest + "x", "");
    EXPECT_EQ(refused.result, DispatcherSendResult::Unsendable);
    EXPECT_FALSE(receiver.receive(text, from));
}

TEST(DispatcherPortTest, SendsWholeTextsOrNothing)
{
    DispatcherPort receiver("/bin/receiver");
    DispatcherPort sender("/bin/sender");
    // The explicit length 7 keeps the zero byte and what follows it; without it the string would
    // end after "no".
    const std::string withoutTerminator("no\0zero", 7);
    const std::string large(200 * 1024, 'L');
    // The empty text matters too: a datagram of zero bytes is still a message, so receive must
    // return true for it and not treat it as an empty queue.
    for (const std::string& text : { withoutTerminator, large, std::string() }) {
        ASSERT_EQ(sender.send("/bin/receiver", text, "").result, DispatcherSendResult::Sent);
        std::string received;
        DispatcherReplyPort from;
        ASSERT_TRUE(receiveOne(receiver, received, from));
        EXPECT_TRUE(received == text) << received.size();
    }

    const DispatcherSendStatus tooLarge = sender.send("/bin/receiver", std::string(32 * 1024 * 1024, 'x'), "");
    EXPECT_EQ(tooLarge.result, DispatcherSendResult::Unsendable);
    EXPECT_FALSE(tooLarge.error.empty());
    // A refused message must not arrive in part either, so the receiver's queue has to be empty.
    std::string received;
    DispatcherReplyPort from;
    EXPECT_FALSE(receiver.receive(received, from));

    EXPECT_EQ(sender.send("/bin/nobody", "x", "").result, DispatcherSendResult::NoSuchPort);
    // The path is computed first, then the port is created and destroyed at once, which leaves a
    // valid path with no socket behind it.
    const std::string deadPath = DispatcherPort::socketPath("/bin/dead");
    { DispatcherPort dead("/bin/dead"); }
    // With a reply path given, the message is meant for that one socket, and its absence is
    // reported as PeerGone. With an empty reply path the root is looked up by name, and failure is
    // NoSuchPort.
    EXPECT_EQ(sender.send("/bin/dead", "x", deadPath).result, DispatcherSendResult::PeerGone);
    testing_support::writeFile(deadPath, "");  // a file that is no socket
    EXPECT_EQ(sender.send("/bin/dead", "x", "").result, DispatcherSendResult::NoSuchPort);
}

// A message from a root that this port sends to by name tells that what waits for that root may go.
TEST(DispatcherPortTest, KnowsTheRootItSendsToByNameAtThatRootsSockets)
{
    DispatcherPort client("/bin/client");
    DispatcherPort peer("/bin/peer");
    DispatcherPort service(kService);
    DispatcherPort stranger("/bin/stranger");
    // These two sends by name are what make the client know both roots; the stranger is left out
    // on purpose and must stay unknown.
    ASSERT_EQ(client.send("/bin/peer", "question", "").result, DispatcherSendResult::Sent);
    ASSERT_EQ(client.send(kService, "question", "").result, DispatcherSendResult::Sent);

    // As the peer's answer comes in.
    std::string text;
    DispatcherReplyPort from;
    ASSERT_TRUE(receiveOne(peer, text, from));
    // The peer answers at the path it received, so the client then sees the peer's own socket as
    // the sender.
    ASSERT_EQ(peer.send("/bin/client", "answer", from).result, DispatcherSendResult::Sent);
    ASSERT_TRUE(receiveOne(client, text, from));
    EXPECT_EQ(client.rootNameAt(from), "/bin/peer");

    const std::string ownUser = std::to_string(geteuid());
    const std::string otherUser = std::to_string(geteuid() + 1);
    struct Case {
        const char* what;
        DispatcherReplyPort sender;
        std::optional<std::string> expected;
    };
    // The service may also answer from its path with a user id appended. For a client running as
    // user 1000 the ending "-1000" maps back to the service, while "-1001" belongs to someone
    // else's exchange and gives no name.
    const Case cases[] = {
        { "the service's socket", service.path(), kService },
        { "the socket the service answers this user from", service.path() + "-" + ownUser, kService },
        { "the socket the service answers another user from", service.path() + "-" + otherUser, std::nullopt },
        { "a root never sent to by name", stranger.path(), std::nullopt },
        { "no socket", "", std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(client.rootNameAt(test.sender), test.expected) << test.what;
}

TEST(DispatcherPortTest, AnUnregisteredPortStillSendsWithoutReplyPort)
{
    DispatcherPort receiver("/bin/receiver");
    const std::string savedRoot = platform::systemRoot();
    const std::string brokenRoot = Sandbox::current().folder() + "/broken";
    // A plain file stands where the ports folder should be, so no folder can be made below it.
    // This stops registration even for root, whom permissions would not stop.
    testing_support::writeFile(brokenRoot + "/var/run/zerva", "not a folder");
    setenv("ZERVA_ROOT", brokenRoot.c_str(), 1);
    DispatcherPort unregistered("/bin/lost");
    // Has to be restored before sending: the receiver registered under the saved root, and a name
    // is turned into a path under the root in force at that time.
    setenv("ZERVA_ROOT", savedRoot.c_str(), 1);
    EXPECT_FALSE(unregistered.isRegistered());
    EXPECT_EQ(unregistered.path(), "");

    EXPECT_EQ(unregistered.send("/bin/receiver", "hi", "").result, DispatcherSendResult::Sent);
    std::string text;
    // Starts with a wrong value, so the test also catches a receive that leaves the sender
    // untouched when the datagram has no address.
    DispatcherReplyPort from = "not cleared";
    ASSERT_TRUE(receiveOne(receiver, text, from));
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(from, "");
}

// Socket paths far longer than a socket address holds: both ports register at their paths, and
// each names the other's real path as the sender, so that a reply reaches it.
TEST(DispatcherPortTest, PortsUnderAVeryLongSystemRootRegisterTalkAndReply)
{
    // Linux allows 108 bytes for the path in a Unix socket address. Both lengths exceed that, the
    // second by far, so the paths cannot be handed to bind or send as they are.
    for (const std::size_t length : { std::size_t(150), std::size_t(1000) }) {
        SCOPED_TRACE(length);
        // Declared before the ports so that it outlives them; they are destroyed first, while the
        // long root is still in force.
        LongSystemRoot root(length);
        DispatcherPort service(kService);
        DispatcherPort client("/bin/long-root-client");
        ASSERT_TRUE(service.isRegistered());
        ASSERT_TRUE(client.isRegistered());
        EXPECT_EQ(client.path(), DispatcherPort::socketPath("/bin/long-root-client"));
        EXPECT_EQ(modeOf(service.path()), 0666u);
        EXPECT_EQ(modeOf(client.path()), 0600u);

        ASSERT_EQ(client.send(kService, "question", "").result, DispatcherSendResult::Sent);
        std::string text;
        DispatcherReplyPort from;
        ASSERT_TRUE(receiveOne(service, text, from));
        EXPECT_EQ(text, "question");
        EXPECT_EQ(from, client.path());
        ASSERT_EQ(service.send("/bin/long-root-client", "answer", from).result, DispatcherSendResult::Sent);
        ASSERT_TRUE(receiveOne(client, text, from));
        EXPECT_EQ(text, "answer");
        EXPECT_EQ(from, service.path());
    }
}

TEST(DispatcherPortTest, RootsTalkOverTheirPorts)
{
    // Both roots run in this one process and share its event loop, so the waits below drive the
    // service as well as the client.
    DispatcherRoot service(kService, DispatcherRoot::portTransport());
    DispatcherRoot client("/bin/client", DispatcherRoot::portTransport());
    ASSERT_TRUE(service.hasPort());
    ASSERT_TRUE(client.hasPort());
    EchoObject echo(service, "Echo");
    // Declared before the forwarder, which keeps a pointer to it, so that it is destroyed after
    // the forwarder.
    RecordingTarget target;
    ForwarderDispatcherObject forwarder(client, "Panel_client", &target);

    const std::string large(64 * 1024, 'y');
    // The parameters are chosen to break careless encoding: a space, a line feed, an empty entry
    // that must keep its place, and 64 KiB of text.
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { "a b", "line\nfeed", "", large });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.calls.empty(); }, 5000));
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_EQ(target.calls[0].second, (QStringList { "a b", "line\nfeed", "", QString::fromStdString(large) }));

    TraceLog log;
    // Neither of these two messages can be delivered. The failure shows in the trace log only, as
    // sendMessage and sendMessageToService give nothing back that is checked here.
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { std::string(32 * 1024 * 1024, 'z') });
    DispatcherMessage toNobody("Command_X", {}, "Obj", "/bin/nobody", "", "");
    client.sendMessage(toNobody);
    EXPECT_TRUE(log.contains("Can't send message to " + kService + ". (Message too long)")) << log.text();
    EXPECT_TRUE(log.contains("Can't send message to /bin/nobody. (Invalid port name)"));
    // Answered after everything sent before it.
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { "round trip" });
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.calls.size() >= 2; }, 10000));
    // Exactly two calls, the first echo and this one, show that the oversized message was dropped
    // whole and did not come back late.
    EXPECT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].second, QStringList { "round trip" });
}

TEST(DispatcherPortTest, TheClientRootIsNamedAfterTheExecutableAndComesBackAfterDestroy)
{
    const std::string name = DispatcherRoot::initClientDynamicName();
    EXPECT_EQ(name, std::filesystem::read_symlink("/proc/self/exe").string());
    DispatcherRoot* root = DispatcherRoot::getInstance();
    // Initialising after the instance exists must return that same root and not make a second one
    // under the same name.
    EXPECT_EQ(DispatcherRoot::initClientDispatcher(), root);
    EXPECT_EQ(root->getName(), name);
    EXPECT_FALSE(root->isMasterRoot());
    EXPECT_TRUE(exists(DispatcherPort::socketPath(name)));
    DispatcherRoot::destroy();
    EXPECT_FALSE(exists(DispatcherPort::socketPath(name)));
    // The name set at the start survives destroy, so the next getInstance registers the same
    // socket path again.
    DispatcherRoot* again = DispatcherRoot::getInstance();
    EXPECT_TRUE(again->hasPort());
    EXPECT_TRUE(exists(DispatcherPort::socketPath(name)));
    // The client root is shared by the whole process, so it is destroyed here to keep its socket
    // out of later tests.
    DispatcherRoot::destroy();

    // The service root, by contrast, is owned by the caller and goes with this pointer.
    std::unique_ptr<DispatcherRoot> service = DispatcherRoot::initServiceDispatcher();
    EXPECT_TRUE(service->isMasterRoot());
    EXPECT_TRUE(service->hasPort());
}

// A sender's socket swapped for something else after sending: the answer reaches nobody through it
// (PeerGone), and the socket the link points to gets nothing (its first datagram is the marker sent
// after). The unchanged socket is answered.
TEST(DispatcherPortTest, AnAnswerGoesOnlyToTheSendersOwnSocketAtItsPath)
{
    enum class Swap { None, LinkToAnotherPort, SocketOfAnotherUser };
    for (const Swap swap : { Swap::None, Swap::LinkToAnotherPort, Swap::SocketOfAnotherUser }) {
        SCOPED_TRACE(static_cast<int>(swap));
        // Passes over this one case; GTEST_SKIP would mark the whole test as skipped although the
        // other cases have run.
        if (swap == Swap::SocketOfAnotherUser && geteuid() != 0)
            continue;  // only root can give a socket away
        DispatcherPort answering("/bin/answering");
        DispatcherPort victim("/bin/victim");
        DispatcherPort sender("/bin/swapper");
        ASSERT_EQ(sender.send("/bin/answering", "question", "").result, DispatcherSendResult::Sent);
        std::string text;
        DispatcherReplyPort from;
        ASSERT_TRUE(receiveOne(answering, text, from));
        ASSERT_EQ(from, sender.path());

        if (swap == Swap::LinkToAnotherPort) {
            // The sender keeps its open socket, but its path now leads to the victim. An answer
            // sent by following that path would land in the wrong queue.
            ASSERT_EQ(unlink(from.c_str()), 0);
            ASSERT_EQ(symlink(victim.path().c_str(), from.c_str()), 0);
        } else if (swap == Swap::SocketOfAnotherUser) {
            const std::string other = from + ".other";
            BoundSocket socketOfNobody(other);
            ASSERT_TRUE(socketOfNobody.isBound());
            ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
            // The name is already taken, so a socket cannot be bound there directly. It is bound
            // beside it, given away, and then moved over the old file in one step.
            ASSERT_EQ(rename(other.c_str(), from.c_str()), 0);
        }
        const DispatcherSendStatus answer = answering.send("/bin/swapper", "answer", from);
        if (swap == Swap::None) {
            EXPECT_EQ(answer.result, DispatcherSendResult::Sent);
            ASSERT_TRUE(receiveOne(sender, text, from));
            EXPECT_EQ(text, "answer");
            continue;
        }
        EXPECT_EQ(answer.result, DispatcherSendResult::PeerGone) << answer.error;
        ASSERT_EQ(answering.send("/bin/victim", "marker", "").result, DispatcherSendResult::Sent);
        ASSERT_TRUE(receiveOne(victim, text, from));
        EXPECT_EQ(text, "marker");
        // The sender's own socket is still open although its path was replaced, and it must not
        // have received the answer either.
        EXPECT_FALSE(sender.receive(text, from));
    }
}

// A sender naming a socket outside its user's namespace folder has no reply port, and nothing may
// be answered to it. Root may name a socket in any namespace folder, but not outside the ports.
TEST(DispatcherPortTest, ASenderNamingASocketOutsideItsNamespaceFolderIsNotAnswerable)
{
    DispatcherPort receiver("/bin/receiver");
    const std::string mine = "/user-" + std::to_string(geteuid());
    // Refused are a path outside the ports folder, one directly in it, one whose user number has
    // an extra zero ("user-01000" for user 1000), and one that begins with the right folder but
    // climbs out through "..". Comparing numbers or prefixes alone would let the last two through.
    std::vector<std::string> refused { Sandbox::current().folder() + "/elsewhere", portsFolder() + "/sock",
                                       portsFolder() + "/user-0" + std::to_string(geteuid()) + "/sock",
                                       portsFolder() + mine + "/../elsewhere" };
    // Left out for root, which may name a socket in another user's folder.
    if (geteuid() != 0)
        refused.push_back(portsFolder() + "/user-" + std::to_string(geteuid() + 1) + "/sock");
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        BoundSocket peer(path);
        ASSERT_TRUE(peer.isBound());
        ASSERT_TRUE(peer.sendTo(receiver.path(), "question"));
        std::string text;
        // Both outputs start with the opposite of what is expected, so the checks hold only if
        // receive sets them. The text is still delivered; only the way back is withheld.
        DispatcherReplyPort from = "not cleared";
        bool answerable = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.receive(text, from, answerable); }, 5000));
        EXPECT_EQ(text, "question");
        EXPECT_EQ(from, "");
        EXPECT_FALSE(answerable);
        // The socket's file outlives its object, so it is removed by hand.
        unlink(path.c_str());
    }

    // The counterpart to the refused paths: a raw socket in the right folder is answerable, so
    // refusal depends on the place and not on the peer being no port.
    BoundSocket own(portsFolder() + mine + "/own");
    ASSERT_TRUE(own.isBound());
    ASSERT_TRUE(own.sendTo(receiver.path(), "question"));
    std::string text;
    DispatcherReplyPort from;
    bool answerable = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.receive(text, from, answerable); }, 5000));
    EXPECT_EQ(from, portsFolder() + mine + "/own");
    EXPECT_TRUE(answerable);
}

// A real second user: its own namespace folder is accepted, another user's is not.
TEST(DispatcherPortTest, AnotherRealUserIsAnsweredOnlyInItsOwnNamespaceFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a sender as another user";
    DispatcherPort service(kService);
    ASSERT_TRUE(service.isRegistered());
    using testing_support::kNobody;
    const std::string own = portsFolder() + "/user-" + std::to_string(kNobody) + "/own";
    // The sender creates this folder itself, so it owns a folder that carries the next user's
    // number. Owning the folder must not be enough; the number has to match the sender.
    const std::string claimed = portsFolder() + "/user-" + std::to_string(kNobody + 1) + "/claimed";

    const int result = testing_support::runAsNobody([&] {
        const BoundSocket ownSocket(own);
        const BoundSocket claimedSocket(claimed);
        // If the other user cannot create its sockets here, the environment is at fault and not
        // the port, so this result leads to a skip and not a failure.
        if (!ownSocket.isBound() || !claimedSocket.isBound())
            return testing_support::kNobodyUnavailable;
        // The && fixes the order, with the claimed sender first, and the receives below rely on
        // it. Both datagrams are already queued at the service when the sending sockets close.
        return claimedSocket.sendTo(service.path(), "claimed") && ownSocket.sendTo(service.path(), "own") ? 0 : 1;
    });
    if (result == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    ASSERT_EQ(result, 0);

    std::string text;
    DispatcherReplyPort from;
    bool answerable = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.receive(text, from, answerable); }, 5000));
    EXPECT_EQ(text, "claimed");
    EXPECT_EQ(from, "");
    EXPECT_FALSE(answerable);
    // answerable is still false from the first message, so a true value after this call must come
    // from the second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.receive(text, from, answerable); }, 5000));
    EXPECT_EQ(text, "own");
    EXPECT_EQ(from, own);
    EXPECT_TRUE(answerable);
}
