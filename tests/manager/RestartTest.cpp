// The restart after an installation asks logind to reboot: here a stand-in logind on a private
// D-Bus daemon, so nothing is ever restarted.

#include "manager/installation/InstallationViewController.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

namespace {

const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");

// logind's manager as far as the restart uses it: records Reboot and its interactive flag.
class RebootRecorder : public QDBusVirtualObject {
public:
    // The empty text adds no interfaces to the answer for an introspection request.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves the message unhandled, and Qt then replies to the caller with an
        // error of its own.
        if (message.path() != kManagerPath || message.member() != QStringLiteral("Reboot"))
            return false;
        // A call without arguments reads as false: value(0) gives an invalid QVariant and toBool()
        // turns that into false.
        interactive = message.arguments().value(0).toBool();
        ++reboots;  // recorded before the reply goes
        connection.send(message.createReply());
        return true;
    }
    // Both fields are atomic because logindThread writes them while the test's thread reads them.
    std::atomic<int> reboots { 0 };
    std::atomic<bool> interactive { false };
};

TEST(RestartTest, AsksLogindToRebootInteractively)
{
    const QString daemonProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemonProgram.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess daemon;
    const QString address = QStringLiteral("unix:path=") + QString::fromStdString(Sandbox::current().folder()) + QStringLiteral("/bus");
    // With --nofork the started process stays the daemon itself, so terminate() reaches it at the
    // end. The address printed by --print-address doubles as the sign that the bus can be joined.
    daemon.start(daemonProgram, { "--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address" });
    ASSERT_TRUE(daemon.waitForStarted(15000));
    ASSERT_TRUE(daemon.waitForReadyRead(15000));
    const QString busAddress = QString::fromLocal8Bit(daemon.readLine()).trimmed();

    RebootRecorder logind;
    QThread logindThread;
    {
        QDBusConnection logindBus = QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-logind"));
        ASSERT_TRUE(logindBus.isConnected());
        // The test's own thread turns no event loop during requestRestart, so the recorder needs a
        // thread whose loop can answer. The move comes before the registration, so no call is
        // handled on the old thread.
        logind.moveToThread(&logindThread);
        logindThread.start();
        ASSERT_TRUE(logindBus.registerVirtualObject(kManagerPath, &logind));
        ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusConnection managerBus = QDBusConnection::connectToBus(busAddress, QStringLiteral("manager"));
        EXPECT_TRUE(InstallationViewController::requestRestart(managerBus));
        EXPECT_EQ(logind.reboots, 1);
        EXPECT_TRUE(logind.interactive);
        // Taken off the bus while its thread still runs; the block then drops the local connection
        // objects before the named connections are closed.
        logindBus.unregisterObject(kManagerPath);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    logindThread.quit();
    // Destroying a QThread that still runs aborts the program, so quit() alone is not enough.
    logindThread.wait();
    daemon.terminate();
    daemon.waitForFinished(5000);
}

TEST(RestartTest, AnswersNoWhenNobodyTakesTheCall)
{
    // Nothing listens at this path, so the connection passed in is not connected and the request
    // has to answer false.
    EXPECT_FALSE(InstallationViewController::requestRestart(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + QString::fromStdString(Sandbox::current().folder()) + QStringLiteral("/no-bus"),
        QStringLiteral("nowhere"))));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
