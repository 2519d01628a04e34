#include "RecordingTarget.h"
#include "tests/support/TraceLog.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"
#include "dispatcher/qt/MessagePortDelegate.h"
#include "platform/SystemRoot.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/Sandbox.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const std::string kService = DispatcherRoot::kServiceRootName;
const std::string kClientName = "/tests/dispatcher/client";

// The peer program (tests/dispatcher/DispatcherTestPeer.cpp) under a root name, until the test ends.
class Peer {
public:
    Peer(const std::string& rootName, const std::string& logName, bool registerWithService = false)
        : mLogName(logName)
    {
        // What an earlier peer of the same name logged (an earlier test in this process) is gone.
        std::remove(logPath().c_str());
        QStringList arguments { QString::fromStdString(rootName), QString::fromStdString(logName) };
        if (registerWithService)
            arguments << "--register";
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        mProcess.start(QString::fromStdString(testing_support::buildFolder() + "/tests/dispatcher/dispatcher_test_peer"),
                       arguments);
        started = mProcess.waitForStarted(5000)
            && QTest::qWaitFor([&] { return mProcess.canReadLine() || mProcess.state() != QProcess::Running; }, 10000)
            && mProcess.readLine().trimmed() == "ready 1";
    }
    ~Peer()
    {
        if (mProcess.state() == QProcess::Running) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(5000))
                mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    // Ends the process at once, as a crash would: its socket stays behind.
    void kill()
    {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    qint64 pid() const { return mProcess.processId(); }
    std::string log() const { return testing_support::readFile(logPath()); }

    bool started = false;

private:
    std::string logPath() const { return platform::homePath("Library/Logs/" + mLogName + ".log"); }

    std::string mLogName;
    QProcess mProcess;
};

// A client root in this process with a forwarder "Test_client" to a recording target.
class DispatcherProcessTest : public testing::Test {
protected:
    // Waits until handler has been called count times in all.
    bool waitForCalls(const QString& handler, std::size_t count)
    {
        return QTest::qWaitFor([&] { return target.callsOf(handler).size() >= count; }, 10000);
    }

    void sendRaw(const std::string& path, const std::string& bytes)
    {
        EXPECT_TRUE(testing_support::sendDatagram(path, bytes));
    }

    DispatcherRoot root { kClientName, DispatcherRoot::portTransport() };
    RecordingTarget target;
    ForwarderDispatcherObject forwarder { root, "Test_client", &target };
};

}  // namespace

TEST_F(DispatcherProcessTest, CommandsAndAnswersCrossBetweenProcesses)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);

    const std::string large(64 * 1024 + 17, 'q');
    root.sendMessageToService("Echo", "Test_client", "Command_Echo",
                              { "two words", "line\nfeed", "", "d\xC3\xA9j\xC3\xA0", large });
    root.sendMessageToService("Missing", "Test_client", "Command_Echo", { "x" });
    ASSERT_TRUE(waitForCalls("Command_Echo_Result", 1));
    ASSERT_TRUE(waitForCalls("Error_NoSuchObject", 1));
    EXPECT_EQ(target.callsOf("Command_Echo_Result")[0],
              (QStringList { "two words", "line\nfeed", "", QString::fromUtf8("d\xC3\xA9j\xC3\xA0"), QString::fromStdString(large) }));
    EXPECT_EQ(target.callsOf("Error_NoSuchObject")[0], (QStringList { "Command_Echo", "Missing" }));
}

TEST_F(DispatcherProcessTest, BadDatagramsAreDroppedAndTheRootGoesOn)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);
    const std::string path = DispatcherPort::socketPath(kService);
    const std::string body = " 0 0 12 Command_Echo 0 0 0 0 4 Echo 43 " + kService + " 11 Test_client "
        + std::to_string(kClientName.size()) + " " + kClientName + "\n";
    sendRaw(path, "22 serialization::archive 10" + body);
    sendRaw(path, "22 serialization::archivX 9" + body);
    sendRaw(path, "22 serialization::archive 9 0 0 99999999999 Command_Echo");
    sendRaw(path, std::string("\x00\xff\x13\x37 noise \x80", 11));
    sendRaw(path, "");
    // A good one, sent without reply port: read, but not answered (by name it would reach whoever
    // holds that name).
    sendRaw(path, "22 serialization::archive 9" + body);

    // The peer handles its datagrams in order: this answer comes after all the texts above.
    root.sendMessageToService("Echo", "Test_client", "Command_Echo", { "round trip" });
    ASSERT_TRUE(waitForCalls("Command_Echo_Result", 1));
    EXPECT_EQ(target.callsOf("Command_Echo_Result").size(), 1u);
    EXPECT_EQ(target.callsOf("Command_Echo_Result").back(), QStringList { "round trip" });
    const std::string log = service.log();
    EXPECT_NE(log.find("Dropped the answer Command_Echo_Result"), std::string::npos) << log;
    std::size_t drops = 0;
    for (std::size_t at = log.find("Dropped a message"); at != std::string::npos; at = log.find("Dropped a message", at + 1))
        ++drops;
    EXPECT_EQ(drops, 5u) << log;
}

TEST_F(DispatcherProcessTest, NotificationsGoThroughTheReplyPortOfTheRegistration)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);

    // The registration answer reaches the device list's fixed receiver name.
    RecordingTarget listTarget;
    ForwarderDispatcherObject deviceList(root, "DeviceArrayDispatcherObject", &listTarget);
    root.setNotificationsDelegate(&forwarder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listTarget.calls.empty(); }, 10000));
    EXPECT_EQ(listTarget.calls[0], (RecordingTarget::Call { "Command_RegisterNotificationObject_Result", { "1" } }));

    // A registration is kept per socket: registering again from this socket, here under a root
    // name that has no port, replaces the first entry; the broadcast still comes through the reply
    // port of the registration, once.
    root.sendMessageToService("", "", "Command_RegisterNotificationObject", { "Test_client", "/nowhere/by/name" });
    root.sendMessageToService("Control", "Test_client", "Command_ListClients", {});
    ASSERT_TRUE(waitForCalls("Command_ListClients_Result", 1));
    EXPECT_EQ(target.callsOf("Command_ListClients_Result")[0], QStringList { "/nowhere/by/name|Test_client" });

    root.sendMessageToService("Control", "Test_client", "Command_Broadcast", { "Notification_Test", "17" });
    ASSERT_TRUE(waitForCalls("Command_Broadcast_Result", 1));
    ASSERT_EQ(target.callsOf("Notification_Test").size(), 1u);
    EXPECT_EQ(target.callsOf("Notification_Test")[0], QStringList { "17" });

    // A deregistration names the root of the entry it removes: the delegate's, under this process's
    // root name, leaves the entry now registered under another, which still hears broadcasts; one
    // naming that root removes it. The peer handles its datagrams in order, so each answer tells
    // the state after every deregistration sent before it.
    root.setNotificationsDelegate(nullptr);
    root.sendMessageToService("Control", "Test_client", "Command_ListClients", {});
    root.sendMessageToService("Control", "Test_client", "Command_Broadcast", { "Notification_Test", "18" });
    ASSERT_TRUE(waitForCalls("Command_Broadcast_Result", 2));
    ASSERT_EQ(target.callsOf("Command_ListClients_Result").size(), 2u);
    EXPECT_EQ(target.callsOf("Command_ListClients_Result")[1], QStringList { "/nowhere/by/name|Test_client" });
    ASSERT_EQ(target.callsOf("Notification_Test").size(), 2u);
    EXPECT_EQ(target.callsOf("Notification_Test")[1], QStringList { "18" });

    root.sendMessageToService("", "", "Command_DeregisterNotificationObject", { "Test_client", "/nowhere/by/name" });
    root.sendMessageToService("Control", "Test_client", "Command_ListClients", {});
    ASSERT_TRUE(waitForCalls("Command_ListClients_Result", 3));
    EXPECT_EQ(target.callsOf("Command_ListClients_Result")[2], QStringList {});
}

TEST_F(DispatcherProcessTest, ABroadcastToAVanishedClientRemovesIt)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);
    Peer client("/tests/dispatcher/other-client", "client-peer", true);
    ASSERT_TRUE(client.started);
    root.setNotificationsDelegate(&forwarder);

    root.sendMessageToService("Control", "Test_client", "Command_ListClients", {});
    ASSERT_TRUE(waitForCalls("Command_ListClients_Result", 1));
    // The other client's registration may land before or after this one's.
    EXPECT_EQ(target.callsOf("Command_ListClients_Result")[0].size(), 2);

    client.kill();
    root.sendMessageToService("Control", "Test_client", "Command_Broadcast", { "Notification_Test" });
    root.sendMessageToService("Control", "Test_client", "Command_ListClients", {});
    ASSERT_TRUE(waitForCalls("Command_ListClients_Result", 2));
    EXPECT_EQ(target.callsOf("Command_ListClients_Result")[1],
              QStringList { QString::fromStdString(kClientName) + "|Test_client" });
    EXPECT_EQ(target.callsOf("Notification_Test").size(), 1u);
    EXPECT_NE(service.log().find("Can't send message to /tests/dispatcher/other-client. ("), std::string::npos)
        << service.log();
}

TEST_F(DispatcherProcessTest, ASendToANameNobodyRegisteredIsTracedAndNothingGoes)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);
    ForwarderDispatcherObject echo(root, "Echo", &target);
    root.sendMessageToService("Control", "Test_client", "Command_SendTo", { "/tests/dispatcher/nobody" });
    root.sendMessageToService("Control", "Test_client", "Command_SendTo", { kClientName });
    ASSERT_TRUE(waitForCalls("Command_SendTo_Result", 2));
    ASSERT_TRUE(waitForCalls("Command_Hello", 1));  // the send by name to a registered root arrives
    EXPECT_NE(service.log().find("Can't send message to /tests/dispatcher/nobody. (Invalid port name)"),
              std::string::npos);

    TraceLog log;
    DispatcherMessage message("Command_X", {}, "Echo", "/tests/dispatcher/nobody", "Test_client", kClientName);
    root.sendMessage(message);
    EXPECT_TRUE(log.contains("Can't send message to /tests/dispatcher/nobody. (Invalid port name)"));
}

namespace {

// A client root of its own whose endpoint is kept at hand.
struct WatchedClient {
    explicit WatchedClient(const std::string& name, std::chrono::milliseconds sendTimeout = DispatcherPort::kDefaultSendTimeout,
                           DispatcherOutbox::Now now = DispatcherOutbox::Clock::now)
        : root(name, [this, sendTimeout, now](DispatcherRoot& owner) {
            auto made = std::make_unique<MessagePortDelegate>(owner, sendTimeout, now);
            transport = made.get();
            return made;
        })
    {
    }
    std::vector<std::string> echoed() const
    {
        std::vector<std::string> numbers;
        for (const QStringList& arguments : target.callsOf("Command_Echo_Result"))
            numbers.push_back(arguments.value(0).toStdString());
        return numbers;
    }

    MessagePortDelegate* transport = nullptr;
    DispatcherRoot root;
    RecordingTarget target;
    ForwarderDispatcherObject forwarder { root, "Test_client", &target };
};

std::vector<std::string> numbersUpTo(int count)
{
    std::vector<std::string> numbers;
    for (int index = 0; index < count; ++index)
        numbers.push_back(std::to_string(index));
    return numbers;
}

}  // namespace

TEST(DispatcherBurstTest, ABurstToABusyPeerGoesOutInOrderWithoutStallingEitherSide)
{
    // The peer is busy while the burst goes out, and then answers into this client's full queue
    // while this client still sends: neither may wait for the other.
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);
    WatchedClient client("/tests/dispatcher/burst-client");
    TraceLog log;
    client.root.sendMessageToService("Control", "Test_client", "Command_Sleep", { "300" });
    constexpr int kBurst = 200;
    for (int index = 0; index < kBurst; ++index)
        client.root.sendMessageToService("Echo", "Test_client", "Command_Echo", { std::to_string(index) });
    EXPECT_GT(client.transport->keptCount(), 0u);  // the sends returned while the peer was busy

    ASSERT_TRUE(QTest::qWaitFor([&] { return client.target.callsOf("Command_Echo_Result").size() >= kBurst; }, 10000))
        << client.target.callsOf("Command_Echo_Result").size();
    EXPECT_EQ(client.echoed(), numbersUpTo(kBurst));
    EXPECT_EQ(client.target.callsOf("Command_Sleep_Result").size(), 1u);
    EXPECT_EQ(client.transport->keptCount(), 0u);
    EXPECT_FALSE(log.contains("Can't send message")) << log.text();
    EXPECT_EQ(service.log().find("Can't send message"), std::string::npos) << service.log();
}

TEST(DispatcherBurstTest, WhatWaitsForAReceiverGoesAsSoonAsItsProcessIsHeardFrom)
{
    // The keeper's kept texts are tried by a clock that the test sets back.
    std::chrono::minutes setBack { 0 };
    WatchedClient keeper("/tests/dispatcher/keeper", DispatcherPort::kDefaultSendTimeout,
                         [&setBack] { return DispatcherOutbox::Clock::now() - setBack; });
    DispatcherPort reader("/tests/dispatcher/reader");
    int sent = 0;
    while (keeper.transport->keptCount() == 0 && sent < 1000) {
        DispatcherMessage message("Command_Echo", { std::to_string(sent++) }, "Echo", "/tests/dispatcher/reader", "", "");
        keeper.root.sendMessage(message);
    }
    ASSERT_GT(keeper.transport->keptCount(), 0u);
    // Its next try is now a minute ahead: only hearing from the reader's process sends it sooner.
    setBack = std::chrono::minutes(1);
    std::vector<std::string> received;
    const auto takeAll = [&] {
        std::string text;
        DispatcherReplyPort from;
        while (reader.receive(text, from))
            received.push_back(DispatcherMessage(text).getArguments().at(0));
    };

    // The reader takes what waits at its socket and says something to the keeper.
    takeAll();
    DispatcherMessage hello("Command_Hello", {}, "Test_client", "/tests/dispatcher/keeper", "", "");
    ASSERT_EQ(reader.send("/tests/dispatcher/keeper", hello.serializedData(), "").result, DispatcherSendResult::Sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keeper.target.callsOf("Command_Hello").empty(); }, 10000));
    // The kept text went out with the handling of that message, long before its next try was due.
    takeAll();
    EXPECT_EQ(received.size(), static_cast<std::size_t>(sent));

    ASSERT_TRUE(QTest::qWaitFor([&] { return takeAll(), keeper.transport->keptCount() == 0; }, 10000));
    EXPECT_EQ(received, numbersUpTo(sent));
}

TEST(DispatcherBurstTest, KeptTextsThatCannotGoInTimeAreTracedAndTheOthersArriveInOrder)
{
    Peer service(kService, "service-peer");
    ASSERT_TRUE(service.started);
    WatchedClient client("/tests/dispatcher/short-client", std::chrono::milliseconds(300));
    TraceLog log;
    ASSERT_EQ(kill(static_cast<pid_t>(service.pid()), SIGSTOP), 0);
    constexpr int kSent = 40;
    for (int index = 0; index < kSent; ++index)
        client.root.sendMessageToService("Echo", "Test_client", "Command_Echo", { std::to_string(index) });
    EXPECT_GT(client.transport->keptCount(), 0u);
    const bool givenUp = QTest::qWaitFor([&] { return client.transport->keptCount() == 0; }, 10000);
    kill(static_cast<pid_t>(service.pid()), SIGCONT);
    ASSERT_TRUE(givenUp);

    const std::string traced = log.text();
    const std::string timeoutLine = "Can't send message to " + kService + ". (timeout?)";
    int timedOut = 0;
    for (auto at = traced.find(timeoutLine); at != std::string::npos; at = traced.find(timeoutLine, at + 1))
        ++timedOut;
    ASSERT_GT(timedOut, 0) << traced;
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.echoed().size() >= std::size_t(kSent - timedOut); }, 10000));
    // Answered after everything sent before it.
    client.root.sendMessageToService("Echo", "Test_client", "Command_Echo", { "round trip" });
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.echoed().back() == "round trip"; }, 10000));
    std::vector<std::string> expected = numbersUpTo(kSent - timedOut);  // the first ones, each once, in order
    expected.push_back("round trip");
    EXPECT_EQ(client.echoed(), expected);
}
