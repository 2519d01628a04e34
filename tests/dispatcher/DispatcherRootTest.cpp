/*
 * Drives a DispatcherRoot with no real sockets and checks what it sends, keeps and traces.
 * Messages go in as serialized text through receivedData, together with a reply port and, in some
 * tests, the sender's user. Whatever the root manages to send lands in a shared FakeTransport
 * record, whose results table can make chosen destinations fail. A root named kService acts as the
 * service and keeps a list of notification clients; a root of another name acts as a client
 * program. Objects register with the root when constructed and leave it when destroyed, so they
 * have to be destroyed before the root. TraceLog gives the tests the trace lines to count.
 */
#include "EchoObject.h"
#include "FakeTransport.h"
#include "tests/support/TraceLog.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/LogRateLimit.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PeerLineClock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace {

// A root made under this name reports isMasterRoot() and takes the service's part; the other names
// used here make client roots.
const std::string kService = DispatcherRoot::kServiceRootName;

// Keeps every message it is handed; hands the ones named "Unknown" to the default handling.
class RecordingObject : public DispatcherObject {
public:
    using DispatcherObject::DispatcherObject;
    // Splits messages by command alone, so a test chooses by name whether the root's routing or
    // the inherited default handling is exercised.
    void performMessage(DispatcherMessage& message) override
    {
        // "Error_WrongParams" is passed on as well because the default handling treats a
        // well-formed one differently from other commands. Recording it here would hide that
        // branch.
        if (message.getCommand() == "Unknown" || message.getCommand() == "Error_WrongParams") {
            DispatcherObject::performMessage(message);
            return;
        }
        // A recorded message gets no answer, so a test using such commands can expect an empty
        // list of sent messages.
        received.push_back(message.getCommand());
    }
    // Commands in order of arrival. Those passed to the default handling are not among them.
    std::vector<std::string> received;
};

// Each test gets a fresh fixture and so an empty transport record. makeRoot has to run before
// deliver, which uses mRoot without checking it.
class DispatcherRootTest : public testing::Test {
protected:
    // The root's name decides whether it behaves as the service or as a client. The returned
    // reference stays valid until the fixture ends or makeRoot is called again.
    DispatcherRoot& makeRoot(const std::string& name)
    {
        // The factory is given the shared record, which is how the test can read what the root
        // sent and set results while the root is running.
        mRoot = std::make_unique<DispatcherRoot>(name, FakeTransport::factory(transport));
        // EXPECT and not ASSERT, because a fatal Google Test assertion can't be used in a function
        // that returns a value.
        EXPECT_TRUE(mRoot->hasPort());
        return *mRoot;
    }

    // Delivers a message as if it had arrived on the port with replyPort.
    void deliver(DispatcherMessage message, const DispatcherReplyPort& replyPort = "/reply/port")
    {
        // The message goes through its wire form, so a delivery also covers serializing and
        // parsing. The refusal flag and the user are left at their defaults; tests that need them
        // call receivedData directly.
        mRoot->receivedData(message.serializedData(), replyPort);
    }

    // Returns a snapshot in sending order: index i here matches transport->sent[i]. A result kept
    // from before a later send does not grow, so tests call this again after further deliveries.
    std::vector<DispatcherMessage> sentMessages() const
    {
        std::vector<DispatcherMessage> messages;
        for (const auto& sent : transport->sent)
            messages.push_back(sent.message());
        return messages;
    }

    // Declared before mRoot so that it is destroyed after it: members go in reverse order, and a
    // root that still sends while being torn down finds the record alive.
    std::shared_ptr<FakeTransport::Record> transport = std::make_shared<FakeTransport::Record>();
    // Outlives the objects that a test declares in its body, since locals are destroyed before the
    // fixture. Their destructors still need the root to take their entries out.
    std::unique_ptr<DispatcherRoot> mRoot;
};

using Arguments = std::vector<std::string>;

}  // namespace

TEST_F(DispatcherRootTest, NamesObjectsUniquelyAndReusesFreedNames)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    RecordingObject first(root, "X");
    // Held by pointer so that this one object can be destroyed in mid-test, between two others
    // that stay.
    auto second = std::make_unique<RecordingObject>(root, "X");
    RecordingObject third(root, "X");
    EXPECT_EQ(first.getObjectName(), "X");
    EXPECT_EQ(second->getObjectName(), "X_2");
    EXPECT_EQ(third.getObjectName(), "X_3");
    // Adding a registered object again returns the name it has. Treating it as a newcomer would
    // have given the same object a second name, such as X_2 or X_4.
    EXPECT_EQ(root.addObject(&third), "X_3");  // already registered under its own name

    second.reset();
    EXPECT_EQ(root.findObject("X_2"), nullptr);
    // The lowest free suffix is used, not a running counter: with X and X_3 taken and X_2 freed,
    // the next "X" becomes X_2 and not X_4.
    RecordingObject fourth(root, "X");
    EXPECT_EQ(fourth.getObjectName(), "X_2");
    EXPECT_EQ(root.findObject("X"), &first);
    EXPECT_EQ(root.findObject("X_3"), &third);
}

TEST_F(DispatcherRootTest, RoutesToTheNamedObject)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    RecordingObject object(root, "Target");
    // The arguments are command, arguments, receiver, receiver's root, reply-to object and
    // reply-to root. Both reply-to fields are empty, and nothing is sent.
    deliver(DispatcherMessage("Command_A_Result", { "1" }, "Target", "/bin/client", "", ""));
    EXPECT_EQ(object.received, Arguments { "Command_A_Result" });
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(DispatcherRootTest, AnswersNoSuchObjectButNeverBouncesIt)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    // The answer swaps the addresses: reply-to "Asker" at "/bin/other" becomes the receiver. Its
    // own reply-to fields stay empty, so it invites no further answer.
    deliver(DispatcherMessage("Command_A", { "x" }, "Missing", root.getName(), "Asker", "/bin/other"));
    deliver(DispatcherMessage("Command_B", {}, "", root.getName(), "Asker", "/bin/other"));  // empty receiver
    // Its receiver is unknown too, yet it adds no third answer. Answering an error with an error
    // could keep two roots sending to each other without end.
    deliver(DispatcherMessage("Error_NoSuchObject", { "Command_C", "Gone" }, "Missing", root.getName(), "", ""));

    const auto messages = sentMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].getCommand(), "Error_NoSuchObject");
    // The failed command comes first and the receiver's name second. The default handling's
    // Error_WrongParams uses the opposite order.
    EXPECT_EQ(messages[0].getArguments(), (Arguments { "Command_A", "Missing" }));
    EXPECT_EQ(messages[0].getReceiver(), "Asker");
    EXPECT_EQ(messages[0].getReceiverRootName(), "/bin/other");
    EXPECT_EQ(messages[0].getReplyTo(), "");
    EXPECT_EQ(messages[0].getReplyToRootName(), "");
    EXPECT_EQ(transport->sent[0].receiverRootName, "/bin/other");
    EXPECT_EQ(messages[1].getArguments(), (Arguments { "Command_B", "" }));
}

// "Error_NoSuchObject" carries the command and the receiver name whole; an answer that would be
// larger than the largest message goes nowhere, and its trace line quotes the names cut short.
TEST_F(DispatcherRootTest, NoSuchObjectEchoesTheNamesWholeUnlessTheAnswerExceedsTheLargestMessage)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    // The receiver is 300 + 2 + 153600 = 153902 bytes, with a two-byte UTF-8 character at bytes
    // 300 and 301, where a cut by byte count could split it. The command adds 8 + 92160 = 92168
    // bytes, and the answer still fits in one message.
    const std::string receiver = std::string(300, 'r') + "\xC3\xA9" + std::string(150 * 1024, 'r');
    const std::string command = "Command_" + std::string(90 * 1024, 'c');
    deliver(DispatcherMessage(command, {}, receiver, root.getName(), "Asker", "/bin/other"));
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(sentMessages()[0].getArguments(), (Arguments { command, receiver }));
    EXPECT_LE(transport->sent[0].wireText.size(), DispatcherPort::kLargestMessage);

    // A sender that fills the largest message with the two names (no arguments, no receiver root
    // name) would get an answer a few bytes larger than it.
    const std::string askerRoot = "/bin/" + std::string(1000, 'o');
    const std::string longCommand = "Command_" + std::string(1000, 'c');
    // Builds the same question with a receiver name of any length, so the code below can measure
    // its serialized size and then fill it up exactly.
    const auto question = [&](const std::string& name) {
        return DispatcherMessage(longCommand, {}, name, "", "Asker", askerRoot);
    };
    // The bytes left over when the name is empty. This is slightly too many for the name, because
    // a longer name also needs more digits for its length; the loop takes off one byte at a time
    // until the whole text fits.
    std::size_t room = DispatcherPort::kLargestMessage - question("").serializedData().size();
    while (question(std::string(room, 'm')).serializedData().size() > DispatcherPort::kLargestMessage)
        --room;  // the name's length takes a few digits of its own
    DispatcherMessage full = question(std::string(room, 'm'));
    // The question has to be exactly at the limit. The answer repeats both long names and the
    // asker's root and adds its own 18-character command, which pushes it over; a shorter question
    // might leave room for that.
    ASSERT_EQ(full.serializedData().size(), DispatcherPort::kLargestMessage);
    TraceLog log;
    deliver(full);
    // Still the one answer from the first delivery, so the oversized one did not reach the
    // transport in a shortened form either.
    EXPECT_EQ(transport->sent.size(), 1u) << "nothing larger than the largest message is sent";
    // The expected text is built with the same logQuote as the trace, so the test doesn't depend
    // on how a cut name is marked. The closing " (" shows that a detail in brackets follows the
    // name.
    EXPECT_TRUE(log.contains("Dropped the answer Error_NoSuchObject to " + platform::logQuote(askerRoot) + " ("))
        << log.text();
    // The asker's root has a run of 1000 'o' characters. Finding no run longer than the quote
    // limit shows that the name was cut in every line of the log.
    EXPECT_EQ(log.text().find(std::string(platform::kLogQuoteLimit + 1, 'o')), std::string::npos);
}

TEST_F(DispatcherRootTest, DefaultHandlingAnswersWrongParamsOnce)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    RecordingObject object(root, "Obj");
    deliver(DispatcherMessage("Unknown", {}, "Obj", root.getName(), "Asker", "/bin/other"));
    const auto messages = sentMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].getCommand(), "Error_WrongParams");
    // The answering object's name comes first and the refused command second, which is also how
    // the printed line further down reads its two arguments.
    EXPECT_EQ(messages[0].getArguments(), (Arguments { "Obj", "Unknown" }));
    EXPECT_EQ(messages[0].getReceiver(), "Asker");
    EXPECT_EQ(messages[0].getReceiverRootName(), "/bin/other");

    // The default handling prints a received error to standard output, not to the trace, so the
    // output is captured around this one delivery.
    testing::internal::CaptureStdout();
    deliver(DispatcherMessage("Error_WrongParams", { "Other", "Command_Z" }, "Obj", root.getName(), "Asker", "/bin/o"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error:wrong params from object Other for message Command_Z\n");
    // A reply address was given, yet the count stays at one: a well-formed error ends the
    // exchange.
    EXPECT_EQ(transport->sent.size(), 1u);

    // Any other shape of "Error_WrongParams" is answered like every other command.
    deliver(DispatcherMessage("Error_WrongParams", { "Other" }, "Obj", root.getName(), "Asker", "/bin/o"));
    EXPECT_EQ(transport->sent.size(), 2u);
}

TEST_F(DispatcherRootTest, RegistersAndDeregistersTheNotificationsDelegate)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    // Bears the same name that registrations give as their reply-to object. Only the second
    // object, "Other", can show that the two are separate values.
    auto receiver = std::make_unique<RecordingObject>(root, "DeviceArrayDispatcherObject");
    auto other = std::make_unique<RecordingObject>(root, "Other");

    root.setNotificationsDelegate(receiver.get());
    // Setting the same delegate again is not skipped. It sends a deregistration and a new
    // registration, which are rows two and three of the table below.
    root.setNotificationsDelegate(receiver.get());  // again: deregistration, then registration
    receiver.reset();  // the delegate goes: deregistration before its entry goes
    // The destructor clears the root's pointer as well. Otherwise the next
    // setNotificationsDelegate would try to deregister an object that no longer exists.
    EXPECT_EQ(root.notificationsDelegate(), nullptr);
    EXPECT_EQ(root.findObject("DeviceArrayDispatcherObject"), nullptr);
    root.setNotificationsDelegate(other.get());

    const auto messages = sentMessages();
    // The five messages in order: one from the first call, two from the repeated call, one from
    // the destructor and one for "Other". The last row still replies to
    // "DeviceArrayDispatcherObject", so that name is fixed and does not follow the delegate.
    const struct {
        const char* command;
        const char* object;
        const char* replyTo;
    } expected[] = {
        { "Command_RegisterNotificationObject", "DeviceArrayDispatcherObject", "DeviceArrayDispatcherObject" },
        { "Command_DeregisterNotificationObject", "DeviceArrayDispatcherObject", "" },
        { "Command_RegisterNotificationObject", "DeviceArrayDispatcherObject", "DeviceArrayDispatcherObject" },
        { "Command_DeregisterNotificationObject", "DeviceArrayDispatcherObject", "" },
        { "Command_RegisterNotificationObject", "Other", "DeviceArrayDispatcherObject" },
    };
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].getCommand(), expected[i].command) << i;
        EXPECT_EQ(messages[i].getArguments(), (Arguments { expected[i].object, "/bin/client" })) << i;
        // An empty receiver addresses the service root itself and not one of its objects.
        EXPECT_EQ(messages[i].getReceiver(), "") << i;
        EXPECT_EQ(messages[i].getReceiverRootName(), kService) << i;
        EXPECT_EQ(messages[i].getReplyTo(), expected[i].replyTo) << i;
        // The reply-to root is filled in even for deregistrations, whose reply-to object is empty.
        EXPECT_EQ(messages[i].getReplyToRootName(), "/bin/client") << i;
    }
}

TEST_F(DispatcherRootTest, ServiceRootKeepsNoDelegate)
{
    DispatcherRoot& root = makeRoot(kService);
    EXPECT_TRUE(root.isMasterRoot());
    RecordingObject object(root, "Obj");
    // The call is ignored on the service root: no delegate is kept and no registration is sent,
    // which here would be addressed to the root itself.
    root.setNotificationsDelegate(&object);
    EXPECT_EQ(root.notificationsDelegate(), nullptr);
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(DispatcherRootTest, ServiceRootKeepsNotificationClients)
{
    DispatcherRoot& root = makeRoot(kService);
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "A", "/bin/one" }, "", kService,
                              "DeviceArrayDispatcherObject", "/bin/one"), "/port/one-a");
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "B", "/bin/one" }, "", kService, "", "/bin/one"),
            "/port/one-b");
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "C", "/bin/two" }, "", kService, "", "/bin/two"),
            "/port/two");
    // A registration needs both an object and a root name. With one argument it makes no entry,
    // and the three answers counted below show that it is not answered either.
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "only one" }, "", kService, "", "/bin/x"), "/p");
    ASSERT_EQ(root.clients().size(), 3u);

    // The answer goes through the reply port that came with the registration.
    const auto answers = sentMessages();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].getCommand(), "Command_RegisterNotificationObject_Result");
    EXPECT_EQ(answers[0].getArguments(), Arguments { "1" });
    EXPECT_EQ(answers[0].getReceiver(), "DeviceArrayDispatcherObject");
    EXPECT_EQ(transport->sent[0].replyPort, "/port/one-a");
    // Two ports are registered under "/bin/one"; the lookup by name gives the port of the earlier
    // entry. An unknown name gives a null pointer, so callers have to check before dereferencing.
    EXPECT_EQ(*root.findRootPlatformData("/bin/one"), "/port/one-a");
    EXPECT_EQ(root.findRootPlatformData("/bin/none"), nullptr);

    // A deregistration removes the entry of the port it came from, whatever its object; one
    // naming that root from another port removes nothing.
    deliver(DispatcherMessage("Command_DeregisterNotificationObject", { "A", "/bin/one" }, "", kService, "", ""),
            "/port/elsewhere");
    EXPECT_EQ(root.clients().size(), 3u);
    // Names object A but comes from B's port, and B's entry is the one that goes. The port
    // decides, so a client can't remove another port's registration by naming its object.
    deliver(DispatcherMessage("Command_DeregisterNotificationObject", { "A", "/bin/one" }, "", kService, "", ""),
            "/port/one-b");
    ASSERT_EQ(root.clients().size(), 2u);
    EXPECT_EQ(root.clients()[0].mObjectName, "A");
    EXPECT_EQ(root.clients()[1].mObjectName, "C");
    EXPECT_EQ(transport->sent.size(), 3u);  // no answer
}

// Two objects registered from one socket both stay registered and both get the broadcasts; one
// deregistration from that socket removes the first of them only.
TEST_F(DispatcherRootTest, TwoRegistrationsFromOnePortMakeTwoEntriesAndOneDeregistrationRemovesTheFirst)
{
    DispatcherRoot& root = makeRoot(kService);
    // Sends from one fixed port and root name, so the object name is the only thing that differs
    // between the two registrations.
    const auto fromApp = [&](const std::string& command, const std::string& object) {
        deliver(DispatcherMessage(command, { object, "/bin/app" }, "", kService, "DeviceArrayDispatcherObject", "/bin/app"),
                "/port/app");
    };
    fromApp("Command_RegisterNotificationObject", "First");
    fromApp("Command_RegisterNotificationObject", "Second");
    ASSERT_EQ(root.clients().size(), 2u);
    EXPECT_EQ(transport->sent.size(), 2u) << "each registration is answered";
    // Drops the two registration answers so that the broadcast's messages start at index 0.
    transport->sent.clear();

    root.broadcastNotification("Notification_DeviceNameChanged", {});
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(sentMessages()[0].getReceiver(), "First");
    EXPECT_EQ(sentMessages()[1].getReceiver(), "Second");
    EXPECT_EQ(transport->sent[0].replyPort, "/port/app");
    EXPECT_EQ(transport->sent[1].replyPort, "/port/app");

    // Another port's deregistration removes nothing of this port's.
    deliver(DispatcherMessage("Command_DeregisterNotificationObject", { "First", "/bin/app" }, "", kService, "", "/bin/app"),
            "/port/elsewhere");
    ASSERT_EQ(root.clients().size(), 2u);
    // Asks for "Second" while both are registered. "First" goes, because the object name in a
    // deregistration is not used for the match; the second request below then removes the entry
    // that is left.
    fromApp("Command_DeregisterNotificationObject", "Second");
    ASSERT_EQ(root.clients().size(), 1u);
    EXPECT_EQ(root.clients()[0].mObjectName, "Second") << "the first entry of the port goes, whatever its object";
    fromApp("Command_DeregisterNotificationObject", "Second");
    EXPECT_TRUE(root.clients().empty());
}

TEST_F(DispatcherRootTest, ARegistrationOfTheSameObjectFromTheSamePortReplacesItsEntry)
{
    // A client that restarts binds the same socket and registers its object again without
    // deregistering; another object of that socket is an entry of its own.
    DispatcherRoot& root = makeRoot(kService);
    // Called directly and not through a message, so no answers are sent and the broadcast below
    // starts with an empty transport record.
    root.registerClient("/bin/one", "A", "/port/one");
    root.registerClient("/bin/two", "B", "/port/two");
    // Root name, object and port all match the first entry, so the count stays at two. The entry
    // also keeps its place: A is still ahead of B afterwards.
    root.registerClient("/bin/one", "A", "/port/one");
    ASSERT_EQ(root.clients().size(), 2u);
    // Same root and port but another object, so it becomes a third entry at the end of the list.
    root.registerClient("/bin/one", "A_2", "/port/one");
    ASSERT_EQ(root.clients().size(), 3u);
    EXPECT_EQ(root.clients()[0].mObjectName, "A");
    EXPECT_EQ(root.clients()[1].mObjectName, "B");
    EXPECT_EQ(root.clients()[2].mObjectName, "A_2");

    root.broadcastNotification("Notification_DeviceNameChanged", {});
    // One text per entry, not per port: "/port/one" gets two, one for A and one for A_2.
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->sent[0].replyPort, "/port/one");
    EXPECT_EQ(sentMessages()[0].getReceiver(), "A");
    EXPECT_EQ(transport->sent[1].replyPort, "/port/two");
    EXPECT_EQ(transport->sent[2].replyPort, "/port/one");
    EXPECT_EQ(sentMessages()[2].getReceiver(), "A_2");

    // Clients without a reply port are known by their root name, and in the same way by object.
    root.registerClient("/bin/portless", "P", "");
    root.registerClient("/bin/portless", "P_2", "");
    root.registerClient("/bin/portless", "P", "");
    ASSERT_EQ(root.clients().size(), 5u);
    EXPECT_EQ(root.clients()[3].mObjectName, "P");
    EXPECT_EQ(root.clients()[4].mObjectName, "P_2");
    // With an empty port the root name alone selects, and the first match goes: P is removed and
    // P_2 moves up to index 3.
    root.deregisterClient("/bin/portless", "");
    ASSERT_EQ(root.clients().size(), 4u);
    EXPECT_EQ(root.clients()[3].mObjectName, "P_2");
}

TEST_F(DispatcherRootTest, ClientsOfOneRootNameAtTwoPortsEachGetTheirOwnBroadcasts)
{
    // The same program run by two users: one root name, two sockets.
    DispatcherRoot& root = makeRoot(kService);
    // Root name and object are the same in both registrations and only the port differs. That is
    // enough to keep two entries.
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "A", "/bin/app" }, "", kService, "A", "/bin/app"),
            "/users/1/app");
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "A", "/bin/app" }, "", kService, "A", "/bin/app"),
            "/users/2/app");
    transport->sent.clear();

    root.broadcastNotification("Notification_LockStatusChanged", {});
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[0].replyPort, "/users/1/app");
    EXPECT_EQ(transport->sent[1].replyPort, "/users/2/app");

    // A port that has gone removes its own client, not the other user's.
    transport->results["/users/1/app"] = { DispatcherSendResult::PeerGone, "Connection refused" };
    TraceLog log;
    root.broadcastNotification("Notification_LockStatusChanged", {});
    ASSERT_EQ(root.clients().size(), 1u);
    EXPECT_EQ(root.clients()[0].mPlatformData, "/users/2/app");
    // Two sends from the first broadcast and one from the second. A send that fails is not
    // recorded in transport->sent, so the next index belongs to the user who is still there.
    EXPECT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->sent[2].replyPort, "/users/2/app");
}

TEST_F(DispatcherRootTest, AnswersGoThroughThePortTheMessageCameFrom)
{
    DispatcherRoot& root = makeRoot(kService);
    EchoObject drive(root, "17");
    // The only registration in this test. The table compares senders that match its port, its root
    // name alone, or neither.
    root.registerClient("/bin/app", "DeviceArrayDispatcherObject", "/users/1/app");

    // The port a message came from wins over a port registered for its root name. Row two shows
    // why: looking up "/bin/app" by name would hand user 2's answer to user 1. The registered port
    // is used when the message brings none.
    struct Case {
        const char* what;
        std::string rootName;
        DispatcherReplyPort from;
        DispatcherReplyPort expectedPort;
    };
    const Case cases[] = {
        { "a client that never registered", "/bin/tool", "/users/3/tool", "/users/3/tool" },
        { "another user's client of a registered root name", "/bin/app", "/users/2/app", "/users/2/app" },
        { "the registered client", "/bin/app", "/users/1/app", "/users/1/app" },
        { "a sender without a port: by the registered root name", "/bin/app", "", "/users/1/app" },
    };
    for (const Case& test : cases) {
        // Each case starts from an empty record, so index 0 is this case's answer.
        transport->sent.clear();
        const std::string& rootName = test.rootName;
        deliver(DispatcherMessage("Command_GetDeviceName", {}, "17", kService, "Asker", rootName), test.from);
        ASSERT_EQ(transport->sent.size(), 1u) << test.what;
        EXPECT_EQ(transport->sent[0].replyPort, test.expectedPort) << test.what;
        EXPECT_EQ(transport->sent[0].receiverRootName, rootName) << test.what;
        EXPECT_EQ(sentMessages()[0].getCommand(), "Command_GetDeviceName_Result") << test.what;
        EXPECT_EQ(sentMessages()[0].getReceiver(), "Asker") << test.what;
    }
    // Asking a question does not make the asker a client, so the tool and the second user get no
    // broadcasts from now on.
    EXPECT_EQ(root.clients().size(), 1u);
}

TEST_F(DispatcherRootTest, BroadcastsToEveryClientAndDropsVanishedOnes)
{
    DispatcherRoot& root = makeRoot(kService);
    root.registerClient("/bin/one", "A", "/port/one");
    root.registerClient("/bin/gone", "B", "/port/gone");
    root.registerClient("/bin/slow", "C", "/port/slow");
    // A second client under the same root name as the vanished one, to show that losing one port
    // leaves its namesake registered.
    root.registerClient("/bin/gone", "D", "/port/gone-2");
    // Results are looked up by reply port when the send has one. The text in the result is what
    // the trace line shows in brackets.
    transport->results["/port/gone"] = { DispatcherSendResult::PeerGone, "Connection refused" };
    transport->results["/port/slow"] = { DispatcherSendResult::TimedOut, {} };
    TraceLog log;

    // Entries are removed while the broadcast is still going through the clients. The ones after
    // the removed entry must still be reached, which the send to D confirms.
    root.broadcastNotification("Notification_DeviceAppeared", { "17" });

    // The first "/bin/gone" send fails and removes that entry; the second then goes through the
    // next entry of that root (its own port).
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[0].replyPort, "/port/one");
    EXPECT_EQ(transport->sent[1].replyPort, "/port/gone-2");
    const auto messages = sentMessages();
    EXPECT_EQ(messages[0].getCommand(), "Notification_DeviceAppeared");
    EXPECT_EQ(messages[0].getArguments(), Arguments { "17" });
    EXPECT_EQ(messages[0].getReceiver(), "A");
    EXPECT_EQ(messages[0].getReceiverRootName(), "/bin/one");
    EXPECT_EQ(messages[1].getReceiver(), "D");

    // A client whose text could not go in time only loses that text.
    ASSERT_EQ(root.clients().size(), 3u);
    EXPECT_EQ(root.clients()[0].mRootName, "/bin/one");
    EXPECT_EQ(root.clients()[1].mRootName, "/bin/slow");
    EXPECT_EQ(root.clients()[2].mObjectName, "D");
    EXPECT_TRUE(log.contains("Can't send message to /bin/gone. (Connection refused)"));
    // The result for the slow port carries no text, so the trace falls back on its own wording for
    // a timeout.
    EXPECT_TRUE(log.contains("Can't send message to /bin/slow. (timeout?)"));
}

TEST_F(DispatcherRootTest, AClientWhoseTextTimedOutKeepsItsEntryAndHearsTheNextBroadcast)
{
    DispatcherRoot& root = makeRoot(kService);
    root.registerClient("/bin/busy", "B", "/port/busy");
    transport->results["/port/busy"] = { DispatcherSendResult::TimedOut, {} };
    TraceLog log;

    // Late, as a transport that kept the text reports it, and at once.
    root.handleSendResult("/bin/busy", "/port/busy", { DispatcherSendResult::TimedOut, {} });
    root.broadcastNotification("Notification_DeviceAppeared", { "17", "kyroStandard" });
    EXPECT_EQ(log.linesWith("Can't send message to /bin/busy. (timeout?)"), 2) << log.text();
    ASSERT_EQ(root.clients().size(), 1u);
    EXPECT_EQ(root.clients()[0].mPlatformData, "/port/busy");

    // Reading again, it hears the next one.
    transport->results.erase("/port/busy");
    root.broadcastNotification("Notification_DeviceDisappeared", { "17" });
    // The first and only recorded send: the earlier text timed out and is not repeated once the
    // client reads again.
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].replyPort, "/port/busy");
    EXPECT_EQ(sentMessages()[0].getCommand(), "Notification_DeviceDisappeared");
}

// The service's log charges a send that failed to the user whose socket did not take it, so that
// one user's clients that never read use up that user's share of the log alone.
TEST_F(DispatcherRootTest, TheServiceChargesAFailedSendToTheUserWhoseSocketDidNotTakeIt)
{
    // Changing a folder's owner to another user takes root's rights, so the test is skipped
    // without them.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a namespace folder of another user";
    const uid_t user = testing_support::kThirdUser;
    // The user's own folder for sockets. The sends below use paths inside it, and no client is
    // registered, so the path is all the root has for finding the user.
    const std::string folder = platform::systemRoot() + "/var/run/zerva/user-" + std::to_string(user);
    ASSERT_TRUE(platform::makeFolders(folder, 0700));
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    DispatcherRoot& root = makeRoot(kService);
    TraceLog log;

    root.handleSendResult("/bin/slow", folder + "/0123", { DispatcherSendResult::TimedOut, {} });
    root.handleSendResult("/bin/gone", folder + "/4567", { DispatcherSendResult::PeerGone, "gone" });
    // Both kinds of failure are charged to the folder's user, the timeout that keeps a client as
    // well as the vanished peer that drops one.
    EXPECT_EQ(log.linesWith("(caused by user " + std::to_string(user) + ")"), 2) << log.text();
}

TEST_F(DispatcherRootTest, BroadcastsWithoutArgumentsGoAsRefreshes)
{
    DispatcherRoot& root = makeRoot(kService);
    root.registerClient("/bin/one", "A", "/port/one");
    struct Case {
        const char* command;
        Arguments arguments;
        // True exactly when the notification has no arguments. Such a text just says that a state
        // changed, so a repeat tells the receiver nothing new, while "17 appeared" and "17
        // disappeared" each matter.
        bool refresh;
    };
    const Case cases[] = {
        { "Notification_DeviceNameChanged", {}, true },
        { "Notification_LockStatusChanged", {}, true },
        { "Notification_DeviceAppeared", { "17", "kyroStandard" }, false },  // an event, not a state
        { "Notification_DeviceDisappeared", { "17" }, false },
    };
    for (const Case& test : cases) {
        transport->sent.clear();
        root.broadcastNotification(test.command, test.arguments);
        ASSERT_EQ(transport->sent.size(), 1u) << test.command;
        EXPECT_EQ(transport->sent[0].refresh, test.refresh) << test.command;
    }
    // Answers never are, even without arguments.
    EchoObject drive(root, "17");
    // Removes the last broadcast of the loop, so index 0 is the answer.
    transport->sent.clear();
    deliver(DispatcherMessage("Command_GetDeviceName", {}, "17", kService, "Asker", "/bin/one"), "/port/one");
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_FALSE(transport->sent[0].refresh);
}

TEST_F(DispatcherRootTest, TracesSendsThatCannotGo)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    // Neither destination has a reply port here, so these results are looked up by root name
    // instead.
    transport->results[kService] = { DispatcherSendResult::NoSuchPort, {} };
    transport->results["/bin/big"] = { DispatcherSendResult::Unsendable, "Message too long" };
    TraceLog log;
    root.sendMessageToService("Object_DeviceController", "Me", "Command_GetDevices", {});
    DispatcherMessage big("C", { "x" }, "o", "/bin/big", "", "");
    root.sendMessage(big);
    // Both failures come back as results and are traced; sendMessage neither throws nor records
    // the text as sent.
    EXPECT_TRUE(transport->sent.empty());
    // This result has no text of its own, so the trace supplies "Invalid port name"; the next one
    // is traced with the transport's own text.
    EXPECT_TRUE(log.contains("Can't send message to " + kService + ". (Invalid port name)"));
    EXPECT_TRUE(log.contains("Can't send message to /bin/big. (Message too long)"));
}

TEST_F(DispatcherRootTest, DropsTextsThatCannotBeReadAndGoesOn)
{
    DispatcherRoot& root = makeRoot(kService);
    RecordingObject object(root, "Obj");
    TraceLog log;
    // Three kinds of unreadable input: an archive that breaks off, binary data and an empty text.
    // The binary one is given its length, 3 + 7 = 10 bytes, because a zero byte in the middle
    // would otherwise end the string early.
    for (const std::string& text : { std::string("22 serialization::archive 10 0 0 1 C 0 0 0 0 3 Obj 0  0  0 \n"),
                                     std::string("\x01\xff\x00garbage", 10), std::string() })
        root.receivedData(text, "/port/x");
    // A good message after the bad ones still reaches its object, so a failed parse leaves nothing
    // behind in the root.
    deliver(DispatcherMessage("Command_Ok", {}, "Obj", kService, "", ""));
    EXPECT_EQ(object.received, Arguments { "Command_Ok" });
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_TRUE(log.contains("Dropped a message that cannot be read"));
}

TEST_F(DispatcherRootTest, ObjectRemovalReportsWhetherAnEntryWent)
{
    DispatcherRoot& root = makeRoot("/bin/client");
    RecordingObject object(root, "Obj");
    EXPECT_TRUE(root.removeObject(&object));
    // Removing an object that has no entry is allowed and just returns false.
    EXPECT_FALSE(root.removeObject(&object));
    EXPECT_EQ(root.addObject(&object), "Obj");  // back for its destructor
}

// A message whose sender's reply port was refused: no answer goes anywhere (not even by name), and
// it registers and deregisters nothing; each is traced.
TEST_F(DispatcherRootTest, AMessageFromARefusedPortIsNeitherAnsweredNorRegistered)
{
    TraceLog log;
    makeRoot(kService);
    deliver(DispatcherMessage("Command_RegisterNotificationObject", { "A", "/bin/app" }, "", kService, "A", "/bin/app"),
            "/p/app");
    // This client shares its root name with the refused sender below. A fallback to names would
    // therefore find its entry and its port.
    ASSERT_EQ(mRoot->clients().size(), 1u);
    transport->sent.clear();

    // The false argument marks the port as refused, which is different from having no port. With
    // an empty port alone, a deregistration would match by root name and remove A's entry.
    for (const std::string command : { "Command_RegisterNotificationObject", "Command_DeregisterNotificationObject" })
        mRoot->receivedData(DispatcherMessage(command, { "B", "/bin/app" }, "", kService, "B", "/bin/app").serializedData(),
                            "", false);
    mRoot->receivedData(DispatcherMessage("Command_Get", {}, "NoSuchObject", kService, "B", "/bin/app").serializedData(),
                        "", false);
    // A plain message without a port would be answered through the port registered for "/bin/app".
    // The refusal blocks that lookup, so A's socket doesn't receive an answer meant for someone
    // else.
    EXPECT_TRUE(transport->sent.empty());
    ASSERT_EQ(mRoot->clients().size(), 1u);
    EXPECT_EQ(mRoot->clients()[0].mPlatformData, "/p/app");
    EXPECT_TRUE(log.contains("Refused Command_RegisterNotificationObject from /bin/app"));
    EXPECT_TRUE(log.contains("Refused Command_DeregisterNotificationObject from /bin/app"));
    EXPECT_TRUE(log.contains("Dropped the answer Error_NoSuchObject to /bin/app"));
}

// Each user may hold a fixed number of registrations: the next new one is refused, unanswered and
// traced, while a registration again from a held port, and other users, still go.
TEST_F(DispatcherRootTest, RegistrationsAreCappedPerUser)
{
    DispatcherRoot& root = makeRoot(kService);
    // Gives each port a root name of its own and passes the user explicitly, since the cap counts
    // by user and not by root name or port.
    const auto registerFrom = [&](uid_t user, const std::string& port) {
        const std::string name = "/bin/app-" + port;
        mRoot->receivedData(DispatcherMessage("Command_RegisterNotificationObject", { "A", name }, "", kService, "A", name)
                                .serializedData(),
                            port, true, user);
    };
    // Fills user 1000's share exactly. The assertion after the loop shows that the last permitted
    // registration is still accepted.
    for (std::size_t index = 0; index < DispatcherRoot::kMaximumClientsPerUser; ++index)
        registerFrom(1000, "/users/1000/" + std::to_string(index));
    ASSERT_EQ(root.clients().size(), DispatcherRoot::kMaximumClientsPerUser);
    transport->sent.clear();
    TraceLog log;

    registerFrom(1000, "/users/1000/one-more");
    // The refused registration leaves the existing entries alone; no older one is pushed out to
    // make room.
    EXPECT_EQ(root.clients().size(), DispatcherRoot::kMaximumClientsPerUser);
    EXPECT_TRUE(transport->sent.empty()) << "a refused registration is not answered";
    // The 64 is written out here, so changing kMaximumClientsPerUser means changing this text too.
    EXPECT_TRUE(log.contains("Refused to register /bin/app-/users/1000/one-more for user 1000 (64 registrations already)"))
        << log.text();

    // The check for an existing entry has to come before the cap. Otherwise a client that restarts
    // while its user is at the limit would be locked out.
    registerFrom(1000, "/users/1000/0");  // the same port again replaces its entry
    registerFrom(1001, "/users/1001/0");
    // The full share of user 1000 plus the one entry of user 1001. Both accepted registrations are
    // answered, the replacing one included.
    EXPECT_EQ(root.clients().size(), DispatcherRoot::kMaximumClientsPerUser + 1);
    EXPECT_EQ(transport->sent.size(), 2u);
}

// A deregistration names its root: it removes the first entry at the sender's own port with that
// root name, and nothing when the port holds none of that name.
TEST_F(DispatcherRootTest, ADeregistrationRemovesTheFirstEntryAtItsPortWithItsRootName)
{
    DispatcherRoot& root = makeRoot(kService);
    root.registerClient("/bin/one", "A", "/port/app");
    root.registerClient("/bin/two", "B", "/port/app");
    root.registerClient("/bin/two", "C", "/port/app");
    root.registerClient("/bin/two", "D", "/port/elsewhere");
    // Starts with A, B and C at "/port/app" and D elsewhere. The steps remove B, nothing, A, C and
    // nothing: the last one finds no "/bin/two" left at this port and leaves D alone, although D
    // has that root name.
    const struct {
        std::string rootName;
        std::vector<std::string> left;  // objects, in order
    } steps[] = {
        { "/bin/two", { "A", "C", "D" } },
        { "/bin/none", { "A", "C", "D" } },
        { "/bin/one", { "C", "D" } },
        { "/bin/two", { "D" } },
        { "/bin/two", { "D" } },
    };
    for (const auto& step : steps) {
        // The object name "any" matches no entry, so a removal here rests on the port and the root
        // name together.
        deliver(DispatcherMessage("Command_DeregisterNotificationObject", { "any", step.rootName }, "", kService, "", ""),
                "/port/app");
        std::vector<std::string> left;
        for (const auto& client : root.clients())
            left.push_back(client.mObjectName);
        EXPECT_EQ(left, step.left) << step.rootName;
    }
}

// The refusals of the preference commands count against their sender's budget, never against the
// one of unknown cause that every other user's refusals would share.
TEST_F(DispatcherRootTest, APreferenceCommandsRefusalIsChargedToItsSender)
{
    makeRoot(kService);
    const uid_t sender = testing_support::kNobody;
    // Each command is refused for its argument's content, not for the number of arguments. The
    // receiver is empty, so the service root handles them itself.
    const struct {
        const char* command;
        Arguments arguments;
        const char* line;
    } refusals[] = {
        { "Command_SetLocale", { "not a tag!" }, "Refused a locale that is not a language tag" },
        { "Command_AddTranslation", { "Not a key", "text" }, "Refused a translation for a key that is not an alert text" },
        { "Command_AddTranslation", { "Ok", "\xff" }, "Refused the translation of Ok" },
    };
    for (const auto& refusal : refusals) {
        // A new log for each case, so the counts of one start from zero and don't include the
        // lines of the case before.
        TraceLog log;
        mRoot->receivedData(DispatcherMessage(refusal.command, refusal.arguments, "", kService, "", "/bin/app").serializedData(),
                            "/port/app", true, sender);
        // One refusal line and one line charged to the sender: together they show that nothing
        // else in this log was charged to that user.
        EXPECT_EQ(log.linesWith(refusal.line), 1) << log.text();
        EXPECT_EQ(log.linesWith("(caused by user " + std::to_string(sender) + ")"), 1) << log.text();
    }
}

// A send that fails while the service carries out a message is the doing of the user whose socket
// did not take it, not of the message's sender: another user's vanished clients cost a rename of
// root's none of root's budget. A send by name, which has no socket to tell, is the sender's; one
// reported later, outside any message, the receiving socket's user's.
TEST_F(DispatcherRootTest, ASendThatFailsDuringAMessageIsChargedToTheSocketsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a namespace folder of another user";
    // Makes three sends while one message is being handled: a broadcast to sockets of another
    // user, a send by name and the answer. The sender of the message is the same for all three, so
    // a difference in who is charged comes from the destination.
    class Broadcaster : public DispatcherObject {
    public:
        using DispatcherObject::DispatcherObject;
        void performMessage(DispatcherMessage& message) override
        {
            getRoot().broadcastNotification("Notification_DeviceNameChanged", {});
            DispatcherMessage byName("Notification_Other", {}, "X", "/bin/unregistered", "", "");
            // "/bin/unregistered" has no client entry and so no port. There is no socket whose
            // owner could be charged, which leaves the message's sender.
            getRoot().sendMessage(byName);
            getRoot().replyToMessage(message, "Command_SetDeviceName_Result", { "0" });
        }
    };
    PeerLineClock clock;
    const uid_t vanished = testing_support::kNobody;
    const std::string folder = platform::systemRoot() + "/var/run/zerva/user-" + std::to_string(vanished);
    ASSERT_TRUE(platform::makeFolders(folder, 0700));
    ASSERT_EQ(chown(folder.c_str(), vanished, vanished), 0);
    DispatcherRoot& root = makeRoot(kService);
    Broadcaster drive(root, "17");
    // As many clients as one user may register, each at its own port, so that the failures go
    // beyond the burst of lines that one user may cause.
    const int clients = static_cast<int>(DispatcherRoot::kMaximumClientsPerUser);
    for (int client = 0; client < clients; ++client) {
        const std::string port = folder + "/" + std::to_string(client);
        // The call returns whether the client was accepted. A refusal would leave fewer failing
        // sends than the counts below rely on.
        ASSERT_TRUE(root.registerClient("/bin/vanished", "V", port, vanished));
        transport->results[port] = { DispatcherSendResult::PeerGone, "gone" };
    }
    transport->results["/bin/unregistered"] = { DispatcherSendResult::NoSuchPort, {} };
    TraceLog log;

    const uid_t renamer = 0;
    // Delivered as user 0, whose budget is the one that must stay unspent by the failing
    // broadcast.
    mRoot->receivedData(DispatcherMessage("Command_SetDeviceName", { "x" }, "17", kService, "", "/bin/renamer").serializedData(),
                        "/port/renamer", true, renamer);
    // Each of the clients fails, but only a burst of lines is written for user 65534; the rest are
    // held back.
    EXPECT_EQ(log.linesWith("Can't send message to /bin/vanished. (gone) (caused by user 65534)"),
              static_cast<int>(platform::LogRateLimit::kBurst)) << log.text();
    EXPECT_EQ(log.linesWith("Can't send message to /bin/unregistered. (Invalid port name) (caused by user 0)"), 1)
        << "by name: the sender's\n" << log.text();
    // Dropping clients does not depend on logging: entries whose line was suppressed are removed
    // as well.
    EXPECT_TRUE(root.clients().empty()) << "the vanished clients are dropped";
    // Shows that root's budget still has room after all those failures. "not a tag!" is the 10
    // bytes named in the expected line.
    mRoot->receivedData(DispatcherMessage("Command_SetLocale", { "not a tag!" }, "", kService, "", "/bin/renamer").serializedData(),
                        "/port/renamer", true, renamer);
    EXPECT_EQ(log.linesWith("Refused a locale that is not a language tag (10 bytes) (caused by user 0)"), 1) << log.text();
    // Comes after the message is finished, so the earlier sender must no longer be charged.
    // "/port/slow" is in no user's folder, which leaves the unknown user.
    root.handleSendResult("/bin/slow", "/port/slow", { DispatcherSendResult::TimedOut, {} });
    EXPECT_EQ(log.linesWith("Can't send message to /bin/slow. (timeout?) (caused by an unknown user)"), 1)
        << "outside a message, the socket's user (none here)\n" << log.text();
}

// A program's lines while it handles a message are the doing of the message's sender: another
// user's flood makes the program write a bounded number of them, in its own words, and leaves the
// lines that root's messages make it write, and its own, written.
TEST_F(DispatcherRootTest, AProgramsLinesWhileItHandlesAMessageCountAgainstItsSender)
{
    // Writes one trace line per message, using text from the message. at(0) throws when there are
    // no arguments, so the deliveries below give one each.
    class Tracing : public DispatcherObject {
    public:
        using DispatcherObject::DispatcherObject;
        void performMessage(DispatcherMessage& message) override
        {
            ZVTrace("Service result Name:\t %s", message.getArguments().at(0).c_str());
        }
    };
    PeerLineClock clock;
    // A client root, not the service: its lines are limited by sender too, but without the
    // service's note on who caused them.
    DispatcherRoot& root = makeRoot("/bin/app");
    Tracing receiver(root, "Receiver");
    TraceLog log;
    // Varies the user while the port and the receiver stay the same, so the budgets can differ by
    // user alone.
    const auto deliverFrom = [&](uid_t sender, const std::string& name) {
        mRoot->receivedData(DispatcherMessage("Command_GetDeviceName_Result", { name }, "Receiver", "/bin/app", "", "")
                                .serializedData(),
                            "/port/service", true, sender);
    };
    for (int message = 0; message < 500; ++message)
        deliverFrom(testing_support::kNobody, "flood");
    // Sent after the flood has used up the other user's budget. It is written because each sender
    // has a budget of its own.
    deliverFrom(0, "root's");
    // Traced outside any message, so it is the program's own line. The sender of the last message
    // must not still be in force here.
    ZVTrace("Service result Name:\t %s", "own");

    // Of 500 lines a burst is written. The "] " in front keeps the match to lines in which the
    // text starts right after the bracket.
    EXPECT_EQ(log.linesWith("] Service result Name:\t flood"), static_cast<int>(platform::LogRateLimit::kBurst))
        << log.text().substr(0, 2000);
    // One notice stands for all the suppressed lines, so the flood can't fill the log with notices
    // either.
    EXPECT_EQ(log.linesWith("] Further similar lines suppressed (caused by user 65534; "), 1) << log.text().substr(0, 2000);
    // The notice is the one line that names a cause, so none of the written lines had a user added
    // to it.
    EXPECT_EQ(log.linesWith("(caused by"), 1) << "the lines are written in the program's own words";
    EXPECT_EQ(log.linesWith("] Service result Name:\t root's"), 1);
    EXPECT_EQ(log.linesWith("] Service result Name:\t own"), 1);
}
