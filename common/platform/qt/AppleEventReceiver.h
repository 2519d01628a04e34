#pragma once

#include "platform/AppleEvents.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

Q_DECLARE_METATYPE(platform::AppleEvent)

// An event as one line for traces: "'KZRc'/'Mgui' 'XRsn'=81 'tabi'=2".
QString describeAppleEvent(const platform::AppleEvent& event);

// The receiving side of Apple events (format and socket place: AppleEvents.h).
//
// listen() makes the user's namespace folder and binds the application's socket in it,
// <root>/var/run/zerva/user-<uid>/ae.<bundle identifier> (or in the user's private folder there;
// folder 0700 and ours, socket 0600; a stale socket of the same name is replaced). Every
// datagram that arrives is read on the Qt event loop: a readable event is emitted with
// eventReceived, anything else (not a property list, no four-character class or id, larger than
// the receive buffer) is dropped with a trace line. The destructor closes the socket and removes
// it, unless another process has bound that name since. Main thread only.
class AppleEventReceiver : public QObject {
    Q_OBJECT
public:
    explicit AppleEventReceiver(const QString& bundleIdentifier, QObject* parent = nullptr);
    ~AppleEventReceiver() override;

    // Binds the socket and starts receiving; false (reason in errorString()) when it cannot.
    bool listen();
    bool isListening() const { return mSocket >= 0; }
    QString socketPath() const { return mPath; }
    QString errorString() const { return mError; }

signals:
    // One received event; receivers may act on it at once.
    void eventReceived(const platform::AppleEvent& event);

private:
    void readDatagrams();
    bool fail(const QString& reason);

    QString mBundleIdentifier;
    QString mPath;
    QString mError;
    int mSocket = -1;
    unsigned long mDevice = 0;
    unsigned long mInode = 0;
    QSocketNotifier* mNotifier = nullptr;
};
