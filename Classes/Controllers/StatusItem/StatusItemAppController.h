#pragma once

#include "platform/AppleEvents.h"

#include <QObject>
#include <QPointer>
#include <QString>

class AppleEventReceiver;
class DeviceArrayController;
class DeviceController;
class SessionWatcher;
class StatusItemController;

// The status item application's controller: tracing at start, the 'XRsi' Apple events, the
// request kept for a drive that is not available yet, and locking every drive when the login
// session is switched away, the computer is about to sleep or power off, and at quit.
//
// Events: 'XRsi'/'XRlk' with 'XRsn' (a device id or serial number) locks an unlocked drive or
// opens the unlock window of a locked one, once its lock state is known (the status menu's
// lockUnlockDevice); for a drive not available yet the identifier is kept
// (replacing any earlier one) and served once, when that drive becomes available. 'XRsi'/'XRrd'
// makes every drive re-read its users and rebuilds the menu. Other events are dropped. Main
// thread only.
class StatusItemAppController : public QObject {
    Q_OBJECT
public:
    StatusItemAppController(StatusItemController* statusItem, DeviceArrayController* list, QObject* parent = nullptr);
    ~StatusItemAppController() override;

    // init: the trace log's name, the platform's own lines routed into it, and tracing switched
    // by "KZREnableLogs" (any user, current host, "com.zerva.drivestead"); absent or unreadable
    // leaves it off.
    static void startTracing();

    // applicationDidFinishLaunching: follows the watcher's notices (may be null) and receives
    // events on receiver (may be null; listened to here).
    void applicationDidFinishLaunching(SessionWatcher* watcher, AppleEventReceiver* receiver);
    // applicationWillTerminate: locks every drive.
    void applicationWillTerminate();

    void handleEvent(const platform::AppleEvent& event);
    void switchHandler();

    QString AETempSerial() const { return mAETempSerial; }
    bool isWaitingForDevice() const { return mWaiting; }

private:
    DeviceController* findController(const QString& identifier) const;
    void availableDevicesChanged();

    QPointer<StatusItemController> mStatusItemController;
    QPointer<DeviceArrayController> mDeviceArrayController;
    QString mAETempSerial;
    bool mWaiting = false;
};
