#include "DispatcherMessage.h"
#include "DispatcherObject.h"
#include "DispatcherPort.h"
#include "DispatcherRoot.h"
#include "EchoObject.h"
#include "ForwarderDispatcherObject.h"
#include "RecordingTarget.h"
#include "Sandbox.h"
#include "SystemRoot.h"
#include "TraceLog.h"

#include <QCryptographicHash>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

const std::string kService = DispatcherRoot::kServiceRootName;

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Waits on the event loop until the port has a datagram, then takes it.
bool receiveOne(DispatcherPort& port, std::string& text, DispatcherReplyPort& sender)
{
    return QTest::qWaitFor([&] { return port.receive(text, sender); }, 5000);
}

}  // namespace

TEST(DispatcherPortTest, NamesSocketsBySha1OfTheRootName)
{
    EXPECT_EQ(DispatcherPort::sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(DispatcherPort::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::string bytes;
    for (int length = 0; length < 200; ++length) {  // every padding case
        EXPECT_EQ(DispatcherPort::sha1Hex(bytes),
                  QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toHex().toStdString());
        bytes += static_cast<char>(length * 37 + 11);
    }

    const std::string folder = platform::systemRoot() + "/var/run/zerva/";
    EXPECT_EQ(DispatcherPort::socketPath(kService, 1000), folder + "system/" + DispatcherPort::sha1Hex(kService));
    EXPECT_EQ(DispatcherPort::socketPath(kService, 1001), DispatcherPort::socketPath(kService, 1000));
    const std::string manager = "/Applications/Zerva Drivestead.app/Contents/MacOS/Zerva Drivestead";
    EXPECT_EQ(DispatcherPort::socketPath(manager, 1000), folder + "user-1000/" + DispatcherPort::sha1Hex(manager));
    EXPECT_NE(DispatcherPort::socketPath(manager, 1001), DispatcherPort::socketPath(manager, 1000));
    EXPECT_EQ(DispatcherPort::socketPath(manager), DispatcherPort::socketPath(manager, geteuid()));
}

TEST(DispatcherPortTest, RegistersWithOwnerOnlyOrSystemWidePermissions)
{
    {
        DispatcherPort client("/bin/client");
        DispatcherPort service(kService);
        ASSERT_TRUE(client.isRegistered());
        ASSERT_TRUE(service.isRegistered());
        EXPECT_EQ(client.path(), DispatcherPort::socketPath("/bin/client"));
        EXPECT_EQ(modeOf(client.path()), 0600u);
        EXPECT_EQ(modeOf(std::filesystem::path(client.path()).parent_path()), 0700u);
        EXPECT_EQ(modeOf(service.path()), 0666u);
        EXPECT_EQ(DispatcherPort::lookup("/bin/client"), client.path());
        EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
        EXPECT_EQ(DispatcherPort::lookup("/bin/nobody"), "");
    }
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
    ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(DispatcherPort::lookup(kService), "");
    EXPECT_EQ(service.send(kService, "text", {}).result, DispatcherSendResult::NoSuchPort);
    ASSERT_EQ(lchown(folder.c_str(), 0, 0), 0);
    EXPECT_EQ(DispatcherPort::lookup(kService), service.path());
}

TEST(DispatcherPortTest, TakesOverAStaleOrLiveNameAndLeavesTheNewOwnerAlone)
{
    const std::string stalePath = DispatcherPort::socketPath("/bin/stale");
    testing_support::writeFile(stalePath, "left behind");
    DispatcherPort stale("/bin/stale");
    EXPECT_TRUE(stale.isRegistered());

    auto first = std::make_unique<DispatcherPort>("/bin/same");
    DispatcherPort second("/bin/same");
    ASSERT_TRUE(second.isRegistered());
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

TEST(DispatcherPortTest, SendsWholeTextsOrNothing)
{
    DispatcherPort receiver("/bin/receiver");
    DispatcherPort sender("/bin/sender");
    const std::string withoutTerminator("no\0zero", 7);
    const std::string large(200 * 1024, 'L');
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
    std::string received;
    DispatcherReplyPort from;
    EXPECT_FALSE(receiver.receive(received, from));

    EXPECT_EQ(sender.send("/bin/nobody", "x", "").result, DispatcherSendResult::NoSuchPort);
    const std::string deadPath = DispatcherPort::socketPath("/bin/dead");
    { DispatcherPort dead("/bin/dead"); }
    EXPECT_EQ(sender.send("/bin/dead", "x", deadPath).result, DispatcherSendResult::PeerGone);
    testing_support::writeFile(deadPath, "");  // a file that is no socket
    EXPECT_EQ(sender.send("/bin/dead", "x", "").result, DispatcherSendResult::NoSuchPort);
}

TEST(DispatcherPortTest, AnUnregisteredPortStillSendsWithoutReplyPort)
{
    DispatcherPort receiver("/bin/receiver");
    const std::string savedRoot = platform::systemRoot();
    const std::string brokenRoot = Sandbox::current().folder() + "/broken";
    testing_support::writeFile(brokenRoot + "/var/run/zerva", "not a folder");
    setenv("ZERVA_ROOT", brokenRoot.c_str(), 1);
    DispatcherPort unregistered("/bin/lost");
    setenv("ZERVA_ROOT", savedRoot.c_str(), 1);
    EXPECT_FALSE(unregistered.isRegistered());
    EXPECT_EQ(unregistered.path(), "");

    EXPECT_EQ(unregistered.send("/bin/receiver", "hi", "").result, DispatcherSendResult::Sent);
    std::string text;
    DispatcherReplyPort from = "not cleared";
    ASSERT_TRUE(receiveOne(receiver, text, from));
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(from, "");
}

// Socket paths far longer than a socket address holds: both ports register at their paths, and
// each names the other's real path as the sender, so that a reply reaches it.
TEST(DispatcherPortTest, PortsUnderAVeryLongSystemRootRegisterTalkAndReply)
{
    for (const std::size_t length : { std::size_t(150), std::size_t(1000) }) {
        SCOPED_TRACE(length);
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
    DispatcherRoot service(kService, DispatcherRoot::portTransport());
    DispatcherRoot client("/bin/client", DispatcherRoot::portTransport());
    ASSERT_TRUE(service.hasPort());
    ASSERT_TRUE(client.hasPort());
    EchoObject echo(service, "Echo");
    RecordingTarget target;
    ForwarderDispatcherObject forwarder(client, "Panel_client", &target);

    const std::string large(64 * 1024, 'y');
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { "a b", "line\nfeed", "", large });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.calls.empty(); }, 5000));
    EXPECT_EQ(target.calls[0].second, (QStringList { "a b", "line\nfeed", "", QString::fromStdString(large) }));

    TraceLog log;
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { std::string(32 * 1024 * 1024, 'z') });
    DispatcherMessage toNobody("Command_X", {}, "Obj", "/bin/nobody", "", "");
    client.sendMessage(toNobody);
    EXPECT_TRUE(log.contains("Can't send message to " + kService + ". (Message too long)")) << log.text();
    EXPECT_TRUE(log.contains("Can't send message to /bin/nobody. (Invalid port name)"));
    // Answered after everything sent before it.
    client.sendMessageToService("Echo", "Panel_client", "Command_Echo", { "round trip" });
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.calls.size() >= 2; }, 10000));
    EXPECT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].second, QStringList { "round trip" });
}

TEST(DispatcherPortTest, TheClientRootIsNamedAfterTheExecutableAndComesBackAfterDestroy)
{
    const std::string name = DispatcherRoot::initClientDynamicName();
    EXPECT_EQ(name, std::filesystem::read_symlink("/proc/self/exe").string());
    DispatcherRoot* root = DispatcherRoot::getInstance();
    EXPECT_EQ(DispatcherRoot::initClientDispatcher(), root);
    EXPECT_EQ(root->getName(), name);
    EXPECT_FALSE(root->isMasterRoot());
    EXPECT_TRUE(exists(DispatcherPort::socketPath(name)));
    DispatcherRoot::destroy();
    EXPECT_FALSE(exists(DispatcherPort::socketPath(name)));
    DispatcherRoot* again = DispatcherRoot::getInstance();
    EXPECT_TRUE(again->hasPort());
    EXPECT_TRUE(exists(DispatcherPort::socketPath(name)));
    DispatcherRoot::destroy();

    std::unique_ptr<DispatcherRoot> service = DispatcherRoot::initServiceDispatcher();
    EXPECT_TRUE(service->isMasterRoot());
    EXPECT_TRUE(service->hasPort());
}
