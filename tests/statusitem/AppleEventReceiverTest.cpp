// The Apple-event receiver: events sent with the platform's sender arrive, anything else is
// dropped, the socket is the user's own and goes away with the receiver.

#include "Controllers/StatusItem/ManagerLink.h"
#include "platform/ZervaApplications.h"
#include "platform/qt/AppleEventReceiver.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs the receiver against real datagrams. A test builds an AppleEventReceiver for a bundle
// identifier, calls listen(), then attaches a Received that gathers the decoded events in a
// vector. Well-formed events go out through platform::sendAppleEvent, which needs just the
// identifier; junk goes through sendRaw to the path the receiver reports. Tests wait with waitFor
// before they read the vector, because sending returns before the event is delivered. The other
// tests look at the socket file, its permissions and the refusal of a bad identifier.
const QString kIdentifier = QStringLiteral("com.zerva.drivestead.statusitem");

bool sendRaw(const QString& path, const std::string& datagram)
{
    // Goes round the event encoder, so that a test picks the exact bytes that reach the socket.
    return testing_support::sendDatagram(path.toLocal8Bit().toStdString(), datagram);
}

struct Received {
    explicit Received(AppleEventReceiver& receiver)
    {
        // The lambda keeps this object's address and the connection lasts as long as the receiver,
        // so a Received must stay in place while events can still arrive.
        QObject::connect(&receiver, &AppleEventReceiver::eventReceived,
                         [this](const platform::AppleEvent& event) { events.push_back(event); });
    }
    std::vector<platform::AppleEvent> events;
};

}  // namespace

TEST(AppleEventReceiverTest, EventsSentToTheBundleIdentifierArriveInOrder)
{
    AppleEventReceiver receiver(kIdentifier);
    ASSERT_TRUE(receiver.listen()) << receiver.errorString().toStdString();
    Received received(receiver);
    const platform::AppleEvent lock { "XRsi", "XRlk", { { "XRsn", std::string("KE7C550218") } } };
    // Carries a string and an integer parameter, so the comparison below covers both value types;
    // its id also differs from the first event's, which makes a swapped order visible.
    const platform::AppleEvent reread { "XRsi", "XRrd", { { "XRsn", std::string("1002") }, { "tabi", 3 } } };
    ASSERT_TRUE(platform::sendAppleEvent(kIdentifier.toStdString(), lock));
    ASSERT_TRUE(platform::sendAppleEvent(kIdentifier.toStdString(), reread));
    // Waiting for "at least two" lets a surplus event through to the exact count that follows,
    // where it fails the test.
    ASSERT_TRUE(testing_support::waitFor([&] { return received.events.size() >= 2; }));
    ASSERT_EQ(received.events.size(), 2u);
    EXPECT_EQ(received.events[0], lock);
    EXPECT_EQ(received.events[1], reread);
}

TEST(AppleEventReceiverTest, DatagramsThatAreNoEventsAreDroppedAndReceivingGoesOn)
{
    AppleEventReceiver receiver(kIdentifier);
    ASSERT_TRUE(receiver.listen());
    Received received(receiver);
    // Three stages of wrongness: text that does not parse, a property list whose root is an array,
    // and a dictionary whose class "XRs" has three characters where the real events use four.
    for (const std::string& junk : { std::string("not a property list"), std::string("<plist><array/></plist>"),
                                     std::string("<plist><dict><key>class</key><string>XRs</string>"
                                                 "<key>id</key><string>XRlk</string></dict></plist>") })
        ASSERT_TRUE(sendRaw(receiver.socketPath(), junk));
    // An event with no parameters at all still has to arrive.
    const platform::AppleEvent good { "XRsi", "XRlk", {} };
    ASSERT_TRUE(platform::sendAppleEvent(kIdentifier.toStdString(), good));
    // The good event comes last: once it is in, every datagram before it has been handled.
    ASSERT_TRUE(testing_support::waitFor([&] { return !received.events.empty(); }));
    ASSERT_EQ(received.events.size(), 1u);
    EXPECT_EQ(received.events[0], good);
}

TEST(AppleEventReceiverTest, TheSocketIsOwnerOnlyReplacesAStaleOneAndGoesWithTheReceiver)
{
    QString path;
    {
        AppleEventReceiver stale(kIdentifier);
        ASSERT_TRUE(stale.listen());
        // Copied out because the receiver is destroyed at the end of this block, and the path is
        // needed for the checks after it.
        path = stale.socketPath();
    }
    struct stat status {};
    EXPECT_NE(lstat(path.toLocal8Bit().constData(), &status), 0) << "the socket stays after its receiver";

    // A leftover file of the same name (a crashed instance) is replaced.
    FILE* leftover = fopen(path.toLocal8Bit().constData(), "w");
    // The leftover is a regular file, so S_ISSOCK below can hold only if listen() has put a socket
    // in its place.
    ASSERT_NE(leftover, nullptr);
    fclose(leftover);
    {
        AppleEventReceiver receiver(kIdentifier);
        ASSERT_TRUE(receiver.listen()) << receiver.errorString().toStdString();
        ASSERT_EQ(lstat(path.toLocal8Bit().constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        // The mask drops the file type bits from st_mode and leaves the permissions: 0600 is read
        // and write for the owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // The folder is checked as well: 0700 keeps other users from reaching any name inside it.
        const QString folder = path.left(path.lastIndexOf('/'));
        ASSERT_EQ(lstat(folder.toLocal8Bit().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
}

TEST(AppleEventReceiverTest, AnIdentifierThatIsNoFileNameIsRefused)
{
    // Used as part of a path, the slash and the ".." would lead out of the socket folder; listen()
    // has to fail and leave an error text.
    AppleEventReceiver receiver(QStringLiteral("../elsewhere"));
    EXPECT_FALSE(receiver.listen());
    EXPECT_FALSE(receiver.errorString().isEmpty());
}

// Under a system root far longer than a socket address holds: the manager's receiver binds, the
// status item's manager check sees it (and nothing before it), and events reach it.
TEST(AppleEventReceiverTest, WorksAndIsSeenUnderAVeryLongSystemRoot)
{
    // Declared before the receiver, so the long root is in place when the receiver is built and is
    // still there when it is destroyed.
    LongSystemRoot root(150);
    AppleEventReceiver manager(QString::fromLatin1(zerva::kManagerBundleIdentifier));
    // Asked between construction and listen(): the receiver object alone must not count as a
    // running manager, only the bound socket.
    EXPECT_FALSE(ManagerLink::managerIsRunning());
    ASSERT_TRUE(manager.listen()) << manager.errorString().toStdString();
    EXPECT_TRUE(ManagerLink::managerIsRunning());

    Received received(manager);
    const platform::AppleEvent open { "KZRc", "Mgui", { { "XRsn", std::string("KE7C550218") }, { "tabi", 2 } } };
    ASSERT_TRUE(platform::sendAppleEvent(zerva::kManagerBundleIdentifier, open));
    ASSERT_TRUE(testing_support::waitFor([&] { return !received.events.empty(); }));
    EXPECT_EQ(received.events.front(), open);
}
