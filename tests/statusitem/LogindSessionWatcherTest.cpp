// The logind session watcher against a stand-in logind on a private D-Bus daemon.

#include "platform/qt/LogindSessionWatcher.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/demo");

// logind's manager and one session, as far as the watcher uses them. Lives on a thread of its
// own, so that the watcher's blocking calls from the main thread are answered.
class FakeLogind : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        // Both ways of looking up a session lead to the same one, so it does not matter which the
        // watcher uses.
        if (message.path() == kManagerPath && (member == "GetSessionByPID" || member == "GetSession")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            return true;
        }
        if (message.path() == kManagerPath && member == "Inhibit") {
            int ends[2];
            // Close-on-exec keeps both ends out of child processes; an inherited write end would
            // keep the pipe open after the watcher had released it.
            if (pipe2(ends, O_CLOEXEC) != 0)
                return false;
            // Recorded before the reply goes: the caller reads these as soon as its call returns.
            inhibitorReadEnds.push_back(ends[0]);
            lastWhat = message.arguments().value(0).toString();
            // Inhibit takes what, who, why and mode in that order, so the mode is argument 3.
            lastMode = message.arguments().value(3).toString();
            ++inhibitCalls;
            {
                // The descriptor object holds a duplicate of its own, and the inner block ends
                // that duplicate's life before the original is closed below.
                QDBusUnixFileDescriptor descriptor(ends[1]);  // a copy travels to the caller
                connection.send(message.createReply(QVariant::fromValue(descriptor)));
            }
            close(ends[1]);
            return true;
        }
        if (message.path() == kSessionPath && member == "Get") {
            // Answers with the active flag whatever property is asked for, wrapped in a variant as
            // Properties.Get requires.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(active.load()))));
            return true;
        }
        // Returning false leaves the message unhandled, and Qt answers the caller with an error.
        return false;
    }

    std::atomic<bool> active { true };
    std::atomic<int> inhibitCalls { 0 };
    // One read end for each hold, the newest last; TearDown closes them.
    std::vector<int> inhibitorReadEnds;
    QString lastWhat;
    QString lastMode;
};

// True when every writer of the pipe has closed it (the hold is released).
bool released(int readEnd)
{
    // Looks once without waiting, since the timeout is 0. An open pipe into which nothing is
    // written gives 0; once the last writer closes, poll reports POLLHUP, even though only POLLIN
    // was asked for.
    pollfd watch { readEnd, POLLIN, 0 };
    return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLIN));
}

class LogindSessionWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Skipping leaves SetUp and the test body is not run, but TearDown still is, so it has to
        // cope with a daemon and a thread that were never started.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString address = QStringLiteral("unix:path=") + QString::fromStdString(Sandbox::current().folder())
                                + QStringLiteral("/bus");
        // With --nofork the daemon stays the direct child of mDaemon, so TearDown can end it. The
        // printed address is also the sign that it is ready for connections.
        mDaemon.start(daemon, { "--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address" });
        ASSERT_TRUE(mDaemon.waitForStarted(15000));
        ASSERT_TRUE(mDaemon.waitForReadyRead(15000));
        mAddress = QString::fromLocal8Bit(mDaemon.readLine()).trimmed();

        mLogindBus = QDBusConnection::connectToBus(mAddress, QStringLiteral("fake-logind"));
        ASSERT_TRUE(mLogindBus.isConnected());
        // Moved before it is registered, so that its messages are handled on the other thread; on
        // the main thread a blocking call from the watcher would wait for itself.
        mLogind.moveToThread(&mLogindThread);
        mLogindThread.start();
        // SubPath covers the paths below the manager too, which is how calls to the session path
        // reach the same handler.
        ASSERT_TRUE(mLogindBus.registerVirtualObject(kManagerPath, &mLogind, QDBusConnection::SubPath));
        // The name is taken only after the object is registered, so whoever finds the service also
        // gets answers.
        ASSERT_TRUE(mLogindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        mWatcherBus = QDBusConnection::connectToBus(mAddress, QStringLiteral("watcher"));
        ASSERT_TRUE(mWatcherBus.isConnected());
    }

    void TearDown() override
    {
        // Taken off the bus before its thread stops, so that no further message is directed to it.
        mLogindBus.unregisterObject(kManagerPath, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        mLogindThread.quit();
        // The list of read ends is touched by the handler's thread, so it is walked only after
        // that thread has ended.
        mLogindThread.wait();
        for (int fd : mLogind.inhibitorReadEnds)
            close(fd);
        if (mDaemon.state() != QProcess::NotRunning) {
            mDaemon.terminate();
            mDaemon.waitForFinished(5000);
        }
    }

    void managerSignal(const char* name, bool starting)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kManagerPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QString::fromLatin1(name));
        // logind's Prepare signals carry one boolean: true before the event, false when it is over
        // or called off.
        signal << starting;
        ASSERT_TRUE(mLogindBus.send(signal));
    }

    void sessionActive(bool active)
    {
        // Set before the signal is sent, so a watcher that asks back with Get receives the new
        // value.
        mLogind.active = active;
        QDBusMessage signal = QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The three arguments of PropertiesChanged: the interface, the changed values, and the
        // names of invalidated properties, here none.
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap { { "Active", active } } << QStringList();
        ASSERT_TRUE(mLogindBus.send(signal));
    }

    static bool waitFor(const std::function<bool()>& condition) { return testing_support::waitFor(condition); }

    QProcess mDaemon;
    QString mAddress;
    // An empty name gives a connection that is not connected; SetUp replaces it once the daemon's
    // address is known.
    QDBusConnection mLogindBus { QString() };
    QDBusConnection mWatcherBus { QString() };
    FakeLogind mLogind;
    QThread mLogindThread;
};

}  // namespace

TEST_F(LogindSessionWatcherTest, SessionSwitchesAndSleepAreNoticedAndTheDelayIsHeldUntilTheReceiversReturn)
{
    LogindSessionWatcher watcher(mWatcherBus);
    QSignalSpy resigned(&watcher, &SessionWatcher::sessionDidResignActive);
    QSignalSpy returned(&watcher, &SessionWatcher::sessionDidBecomeActive);
    ASSERT_TRUE(watcher.start());
    EXPECT_EQ(watcher.sessionPath(), kSessionPath);
    ASSERT_TRUE(watcher.holdsInhibitor());
    EXPECT_EQ(mLogind.lastWhat, QStringLiteral("sleep:shutdown"));
    EXPECT_EQ(mLogind.lastMode, QStringLiteral("delay"));

    sessionActive(false);
    ASSERT_TRUE(waitFor([&] { return resigned.count() == 1; }));
    sessionActive(true);
    ASSERT_TRUE(waitFor([&] { return returned.count() == 1; }));
    // The return to the session must not have counted as a second departure.
    EXPECT_EQ(resigned.count(), 1);

    // Pairs the bus signal with the watcher's matching notice, so sleep and shutdown go through
    // the same checks.
    struct Notice {
        const char* signal;
        void (SessionWatcher::*notice)();
    };
    for (const Notice& each : { Notice { "PrepareForSleep", &SessionWatcher::willSleep },
                                Notice { "PrepareForShutdown", &SessionWatcher::willPowerOff } }) {
        SCOPED_TRACE(each.signal);
        ASSERT_TRUE(watcher.holdsInhibitor());
        // The newest hold: in the second round this is the one taken again at the end of the
        // first.
        const int hold = mLogind.inhibitorReadEnds.back();
        bool heldDuringNotice = false;
        int notices = 0;
        auto connection = QObject::connect(&watcher, each.notice, [&] {
            ++notices;
            // Evaluated while the notice is being delivered, from both sides: the watcher says it
            // holds, and the pipe shows that the descriptor is really open.
            heldDuringNotice = watcher.holdsInhibitor() && !released(hold);
        });
        managerSignal(each.signal, true);
        ASSERT_TRUE(waitFor([&] { return notices == 1; }));
        EXPECT_TRUE(heldDuringNotice) << "the computer could go to sleep before the receivers were done";
        // Once the receivers have returned the hold must be gone, or logind would delay the sleep
        // until its own time limit.
        EXPECT_FALSE(watcher.holdsInhibitor());
        EXPECT_TRUE(waitFor([&] { return released(hold); }));
        // The lambda refers to variables of this loop round, so it must not outlive them.
        QObject::disconnect(connection);

        // Back from sleep (or the power-off cancelled): the hold is taken again.
        const int calls = mLogind.inhibitCalls;
        managerSignal(each.signal, false);
        // Exactly one more Inhibit call is expected, so a hold taken twice fails here.
        ASSERT_TRUE(waitFor([&] { return mLogind.inhibitCalls == calls + 1 && watcher.holdsInhibitor(); }));
        EXPECT_EQ(notices, 1);
    }
}

TEST_F(LogindSessionWatcherTest, ABusWithoutLogindIsSaidOnceAndGivesNoNotices)
{
    // Only the service name goes; the bus stays connected, so start() fails for want of logind and
    // not of a connection.
    mLogindBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    LogindSessionWatcher watcher(mWatcherBus);
    // The capture spans both calls to start(), which is what allows the message to be counted.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.start());
    const std::string log = testing::internal::GetCapturedStderr();
    const auto first = log.find("No logind");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from just past the first hit finds any second message; npos means that the
    // repeated start() stayed silent.
    EXPECT_EQ(log.find("No logind", first + 1), std::string::npos) << log;
    EXPECT_FALSE(watcher.holdsInhibitor());
}
