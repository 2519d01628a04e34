#pragma once

#include "SessionWatcher.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariantMap>

// SessionWatcher on systemd-logind over D-Bus (the system bus unless told otherwise).
//
// The login session is the one of this process (GetSessionByPID, else $XDG_SESSION_ID); its
// "Active" property going false is a switch away, going true a return. PrepareForSleep(true) and
// PrepareForShutdown(true) give willSleep and willPowerOff. While watching, the watcher holds a
// logind delay inhibitor for "sleep:shutdown", released once the signal's receivers have returned,
// so the computer does not sleep before their commands have left; it is taken again after resume.
// Without a bus or without logind, start() logs that once and answers false.
class LogindSessionWatcher : public SessionWatcher {
    Q_OBJECT
public:
    explicit LogindSessionWatcher(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                  QObject* parent = nullptr);
    ~LogindSessionWatcher() override;

    bool start() override;
    // True while a delay inhibitor is held.
    bool holdsInhibitor() const { return mInhibitor.isValid(); }
    // The session object watched; empty when none was found.
    QString sessionPath() const { return mSessionPath; }

private slots:
    void prepareForSleep(bool starting);
    void prepareForShutdown(bool starting);
    void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void takeInhibitor();
    void releaseInhibitor();
    QString findSessionPath();
    bool readSessionActive(bool& active);
    void activeChanged(bool active);

    QDBusConnection mBus;
    QDBusUnixFileDescriptor mInhibitor;
    QString mSessionPath;
    bool mActive = true;
    bool mStarted = false;
    bool mUnavailable = false;
};
