#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class Device;
class DriveReplyRelay;
class ForwarderDispatcherObject;
class QProcess;
class QTimer;
class UnlockWindow;
class UnmountingWindow;

// Unlocking and locking an encrypted drive from the status item.
//
// Unlock: the log-in window; OK looks the typed name up among the drive's users (exact match)
// and sends "Command_Unlock" [user id, password]; the fields are emptied once it is sent and the
// password is never written anywhere else. A nonzero answer closes the window, calls back and
// makes the drive re-read its lock state and disk number; "0" shows "Authentification failed".
//
// Lock: the unmounting window; "Command_Lock" is sent; a nonzero answer closes it, calls back and
// re-reads as above. "0" shows the alert (Retry, Force unmount, Cancel), or, with the user's
// "autoForceUnmount" on, a countdown (5 to 0 at one tick per second) that ends in the forced
// unmount: <root>/usr/sbin/diskutil unmountDisk force diskN, then "Command_Lock" again.
//
// Answers come on a forwarder of the drive ("UnlockViewController_client_<device id>"), so an
// answer is always known to be about its drive: one for another drive than the one shown, or one
// that is no longer awaited, is dropped. No answer within the time-out ends the wait with an
// error; neither window stays busy without end. Main thread only.
class AuthentificationController : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(Device*)>;

    explicit AuthentificationController(QObject* parent = nullptr);
    ~AuthentificationController() override;

    UnlockWindow* authentificationWindow() const { return mUnlockWindow; }
    UnmountingWindow* unmountingWindow() const { return mUnmountingWindow; }
    Device* currentDevice() const;
    bool isWaitingForServiceReply() const { return mIsWaitingForServiceReply; }
    bool isLocking() const { return mLockStep != LockStep::Idle; }

    // Timings (tests make them short): answer time-outs, the countdown's tick, the tool's time-out.
    void setUnlockTimeout(std::chrono::milliseconds timeout) { mUnlockTimeout = timeout; }
    void setLockTimeout(std::chrono::milliseconds timeout) { mLockTimeout = timeout; }
    void setCountdownInterval(std::chrono::milliseconds interval);
    void setToolTimeout(std::chrono::milliseconds timeout) { mToolTimeout = timeout; }

    // The user's "autoForceUnmount" in "com.zerva.drivestead" (absent: false), read afresh.
    static bool autoForceUnmount();

    void beginAuthentificationWindowOnDevice(Device* device, Callback callback);
    void beginUnmoutingSheetOnDevice(Device* device, Callback callback);

    // The answers, with the drive they are about.
    void unlockAnswered(const QString& deviceId, const QStringList& arguments);
    void lockAnswered(const QString& deviceId, const QStringList& arguments);

signals:
    // A step of the lock has ended (for observers and tests): "locked", "failed", "cancelled",
    // "forcing", "timedOut".
    void lockStepEnded(const QString& step);

private:
    enum class LockStep { Idle, Locking, Failed, CountingDown, Forcing };

    void succeededOn(Device* device, const Callback& callback);
    void authWindowClickOk();
    void endAuthentificationWindow();
    void unlockTimedOut();
    QString replyToFor(const QString& deviceId);

    void sendLock();
    void endUnmountingError();
    void alertAnswered(int choice);
    void majTimer();
    void forceNow();
    void cancelAutoForce();
    void beginForceUnmoutingSheet();
    void forcedUnmountFinished(bool unmounted);
    void endUnmountingSheet();
    void lockTimedOut();
    void setLockStep(LockStep step) { mLockStep = step; }

    UnlockWindow* mUnlockWindow = nullptr;
    UnmountingWindow* mUnmountingWindow = nullptr;
    QPointer<Device> mCurrentDevice;     // the drive of the window opened last
    QPointer<Device> mUnlockDevice;
    QString mUnlockDeviceId;
    Callback mUnlockCallback;
    bool mIsWaitingForServiceReply = false;

    QPointer<Device> mLockDevice;
    QString mLockDeviceId;
    Callback mLockCallback;
    LockStep mLockStep = LockStep::Idle;
    bool mForcedAttempt = false;
    QTimer* mTimer = nullptr;         // the countdown
    QTimer* mUnlockWait = nullptr;    // the unlock answer's time-out
    QTimer* mLockWait = nullptr;      // the lock answer's time-out
    QProcess* mForceTool = nullptr;
    int mSecondsLeft = 0;
    std::chrono::milliseconds mUnlockTimeout { 30000 };
    std::chrono::milliseconds mLockTimeout { 120000 };
    std::chrono::milliseconds mToolTimeout { 60000 };

    QHash<QString, DriveReplyRelay*> mRelays;
};
