/*
 * Turns logind's D-Bus signals into the session, sleep and power-off signals of SessionWatcher.
 * start() checks the bus and the service, subscribes, finds the login session and takes a delay
 * inhibitor. From then on the slots do the work: the sleep and shutdown slots emit first and
 * release the inhibitor afterwards, and session changes pass through activeChanged(), which drops
 * repeats by comparing with mActive.
 */
#include "LogindSessionWatcher.h"

#include "platform/PlatformLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

LogindSessionWatcher::LogindSessionWatcher(const QDBusConnection& bus, QObject* parent)
    : SessionWatcher(parent)
    , mBus(bus)
{
}

LogindSessionWatcher::~LogindSessionWatcher() = default;

bool LogindSessionWatcher::start()
{
    if (mStarted)
        return true;
    if (mUnavailable)
        return false;
    // Said once: a later start() answers false quietly.
    mUnavailable = true;
    if (!mBus.isConnected()) {
        platform::logNotice("No system bus (%s): locking at session switch, sleep and power off is off",
              mBus.lastError().message().toLocal8Bit().constData());
        return false;
    }
    QDBusConnectionInterface* bus = mBus.interface();
    // An error reply yields a default value of false, so a failed query counts as no logind.
    if (!bus || !bus->isServiceRegistered(kService).value()) {
        platform::logNotice("No logind on the system bus: locking at session switch, sleep and power off is off");
        return false;
    }
    mUnavailable = false;
    mStarted = true;
    // The string form of connect matches slots by signature, so the slot's parameter types must
    // fit the D-Bus signal's arguments: one boolean here.
    mBus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
    mBus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForShutdown"), this,
                 SLOT(prepareForShutdown(bool)));
    mSessionPath = findSessionPath();
    // Without a session only the switch signals are lost; sleep and power off are manager signals
    // and still arrive.
    if (mSessionPath.isEmpty()) {
        platform::logNotice("No login session found for this process: no locking at session switch");
    } else {
        // Sets the starting state without emitting anything. If the read fails, mActive keeps its
        // initial true.
        readSessionActive(mActive);
        mBus.connect(kService, mSessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    takeInhibitor();
    return true;
}

QString LogindSessionWatcher::findSessionPath()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(getpid());
    QDBusReply<QDBusObjectPath> byPid = mBus.call(call);
    // logind answers with an error when the process belongs to no session, as a user service may;
    // the session id from the environment is tried next.
    if (byPid.isValid())
        return byPid.value().path();
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (sessionId.isEmpty())
        return {};
    call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    call << sessionId;
    QDBusReply<QDBusObjectPath> byId = mBus.call(call);
    return byId.isValid() ? byId.value().path() : QString();
}

bool LogindSessionWatcher::readSessionActive(bool& active)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, mSessionPath, kPropertiesInterface, QStringLiteral("Get"));
    call << kSessionInterface << QStringLiteral("Active");
    QDBusReply<QDBusVariant> reply = mBus.call(call);
    // On failure the caller's value stays as it was, which both callers rely on.
    if (!reply.isValid())
        return false;
    active = reply.value().variant().toBool();
    return true;
}

void LogindSessionWatcher::takeInhibitor()
{
    // One inhibitor covers both sleep and shutdown, so a second call while it is held changes
    // nothing.
    if (mInhibitor.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("Inhibit"));
    // The arguments are what to hold, who, why and the mode. "delay" postpones the action for a
    // limited time that logind sets, whereas "block" would forbid it.
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("KZRStatusItem")
         << QStringLiteral("Locking the drives") << QStringLiteral("delay");
    QDBusReply<QDBusUnixFileDescriptor> reply = mBus.call(call);
    // Without an inhibitor the watcher carries on: the signals still come, but logind does not
    // wait for the receivers.
    if (reply.isValid())
        mInhibitor = reply.value();
    else
        platform::logTrace("No delay inhibitor: %s", reply.error().message().toLocal8Bit().constData());
}

void LogindSessionWatcher::releaseInhibitor()
{
    // Closing our copy of the descriptor releases the hold.
    mInhibitor = QDBusUnixFileDescriptor();
}

void LogindSessionWatcher::prepareForSleep(bool starting)
{
    if (!starting) {
        takeInhibitor();
        return;
    }
    // Directly connected receivers run inside this emit, so their work is done before the hold is
    // dropped. A queued receiver would run after the release.
    emit willSleep();
    releaseInhibitor();
}

void LogindSessionWatcher::prepareForShutdown(bool starting)
{
    if (!starting) {
        takeInhibitor();  // the power-off was cancelled
        return;
    }
    emit willPowerOff();
    releaseInhibitor();
}

void LogindSessionWatcher::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                    const QStringList& invalidated)
{
    // PropertiesChanged is shared by all interfaces of the session object, so others are filtered
    // out.
    if (interfaceName != kSessionInterface)
        return;
    if (changed.contains(QStringLiteral("Active"))) {
        activeChanged(changed.value(QStringLiteral("Active")).toBool());
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        // An invalidated property is named without its new value, so it has to be fetched. If that
        // fails, the state stays unchanged and nothing is emitted.
        bool active = mActive;
        if (readSessionActive(active))
            activeChanged(active);
    }
}

void LogindSessionWatcher::activeChanged(bool active)
{
    if (active == mActive)
        return;
    // Stored before emitting, so a receiver that causes another change is compared with the new
    // state.
    mActive = active;
    if (active)
        emit sessionDidBecomeActive();
    else
        emit sessionDidResignActive();
}
