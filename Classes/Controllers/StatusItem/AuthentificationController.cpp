/*
 * Takes one encrypted drive at a time through an unlock dialog and one through a lock dialog, each
 * a request to the drive's service and a wait for its answer. The unlock side rests on
 * mIsWaitingForServiceReply and mUnlockDeviceId. The lock side is a state machine in mLockStep:
 * sendLock enters Locking, a refusal leads to Failed or CountingDown, either can lead to Forcing,
 * and a forced unmount that works goes back to Locking. Handlers for answers, time-outs and the
 * tool's end check that state first, so late events do nothing. Drives are held by QPointer with
 * their id kept apart, since a drive can vanish while its window is open.
 */
#include "AuthentificationController.h"

#include "DriveReplyRelay.h"
#include "EncryptedDriveFacts.h"
#include "Models/Device.h"
#include "Models/DeviceReply.h"
#include "Models/EncryptionCapableDevice.h"
#include "Models/ServiceMessaging.h"
#include "Models/User.h"
#include "UnlockWindow.h"
#include "UnmountingWindow.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <utility>

namespace {

// DriveReplyRelay adds an underscore and the device id, so drive "abc" answers to
// "UnlockViewController_client_abc".
const QString kReplyToPrefix = QStringLiteral("UnlockViewController_client");
constexpr int kCountdownSeconds = 5;

// The codes run opposite to process exit codes: 0 is a refusal and a nonzero code is success, for
// both commands.
constexpr ReplyFormat kUnlockReply { "Command_Unlock_Result", 1, ReplyCode::NonzeroIsSuccess };
constexpr ReplyFormat kLockReply { "Command_Lock_Result", 1, ReplyCode::NonzeroIsSuccess };

// Used for waits that must end once: a single-shot timer stops itself after firing, and start() on
// a running one begins the wait anew.
QTimer* singleShotTimer(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    return timer;
}

}  // namespace

// The windows are created without a parent, so the destructor deletes them; the timers are
// children of the controller and go with it.
AuthentificationController::AuthentificationController(QObject* parent)
    : QObject(parent)
    , mUnlockWindow(new UnlockWindow)
    , mUnmountingWindow(new UnmountingWindow)
    , mTimer(new QTimer(this))
    , mUnlockWait(singleShotTimer(this))
    , mLockWait(singleShotTimer(this))
{
    mTimer->setInterval(std::chrono::seconds(1));
    connect(mTimer, &QTimer::timeout, this, &AuthentificationController::majTimer);
    connect(mUnlockWait, &QTimer::timeout, this, &AuthentificationController::unlockTimedOut);
    connect(mLockWait, &QTimer::timeout, this, &AuthentificationController::lockTimedOut);
    connect(mUnlockWindow, &UnlockWindow::okClicked, this, &AuthentificationController::authWindowClickOk);
    connect(mUnlockWindow, &UnlockWindow::cancelClicked, this, &AuthentificationController::endAuthentificationWindow);
    // The choice travels as an int because the header only forward-declares UnmountingWindow and
    // so cannot name its nested AlertChoice; alertAnswered casts it back.
    connect(mUnmountingWindow, &UnmountingWindow::alertAnswered, this,
            [this](UnmountingWindow::AlertChoice choice) { alertAnswered(int(choice)); });
    connect(mUnmountingWindow, &UnmountingWindow::forceNowClicked, this, &AuthentificationController::forceNow);
    connect(mUnmountingWindow, &UnmountingWindow::cancelAutoForceClicked, this,
            &AuthentificationController::cancelAutoForce);
}

// The tool is disconnected before it is killed, because waitForFinished can emit finished, and
// that handler would go on to use the window and the lock step. The wait is capped at one second.
// The relays go before the windows, since their handlers end in code that uses them.
AuthentificationController::~AuthentificationController()
{
    if (mForceTool) {
        mForceTool->disconnect(this);
        mForceTool->kill();
        mForceTool->waitForFinished(1000);
    }
    qDeleteAll(mRelays);
    delete mUnlockWindow;
    delete mUnmountingWindow;
}

Device* AuthentificationController::currentDevice() const
{
    return mCurrentDevice.data();
}

void AuthentificationController::setCountdownInterval(std::chrono::milliseconds interval)
{
    mTimer->setInterval(interval);
}

// Asked at each refused lock, so a changed setting takes effect without a restart; an absent value
// reads as false.
bool AuthentificationController::autoForceUnmount()
{
    platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
    const auto value = domain.valuePlist("autoForceUnmount");
    return platform::plistBoolValue(value.get(), false);
}

QString AuthentificationController::replyToFor(const QString& deviceId)
{
    // The lookup inserts a null entry for a new id, and the reference lets the new relay be stored
    // straight in the hash. A relay is kept until the controller is destroyed, and the drive's
    // unlock and lock commands share it.
    DriveReplyRelay*& relay = mRelays[deviceId];
    if (!relay) {
        relay = new DriveReplyRelay(
            kReplyToPrefix, deviceId,
            [this](const QString& id, const QStringList& arguments) { unlockAnswered(id, arguments); },
            [this](const QString& id, const QStringList& arguments) { lockAnswered(id, arguments); });
    }
    return relay->replyTo();
}

// After a successful unlock or lock: the caller's callback (the icon blinks), then the drive
// re-reads its lock state and disk number.
void AuthentificationController::succeededOn(Device* device, const Callback& callback)
{
    if (!device)
        return;
    // The callback is outside code and may end up deleting the drive; the QPointer then turns null
    // and the re-reads are skipped.
    QPointer<Device> drive = device;
    if (callback)
        callback(device);
    if (!drive)
        return;
    if (EncryptionCapableDevice* encryption = encryptionOf(drive))
        encryption->updateLockedState();
    drive->updateDiskNumber();
}

// --- Unlocking ---

void AuthentificationController::beginAuthentificationWindowOnDevice(Device* device, Callback callback)
{
    if (!device)
        return;
    // When the same drive is opened again during a wait, the wait goes on and its answer goes to
    // the new callback. Only a change of drive abandons it, and unlockAnswered then drops the old
    // drive's answer by its id.
    if (mUnlockDeviceId != device->deviceId() && mIsWaitingForServiceReply) {
        // The answer for the drive shown before is no longer awaited.
        mUnlockWait->stop();
        mIsWaitingForServiceReply = false;
        mUnlockWindow->setWaiting(false);
    }
    mUnlockDevice = device;
    mUnlockDeviceId = device->deviceId();
    mCurrentDevice = device;
    mUnlockCallback = std::move(callback);
    mUnlockWindow->showForDrive(device->name());
}

void AuthentificationController::authWindowClickOk()
{
    // One unlock request at a time: further clicks on OK are ignored until an answer, a time-out
    // or a cancel clears the flag.
    if (mIsWaitingForServiceReply)
        return;
    const EncryptionCapableDevice* encryption = encryptionOf(mUnlockDevice);
    if (!encryption) {
        // The drive has gone meanwhile.
        endAuthentificationWindow();
        return;
    }
    // The name is resolved here, before anything is sent, because the command carries the user's
    // id and not the name. An unknown name costs no round trip and leaves the window open for
    // another try.
    const User* user = firstUserNamed(*encryption, mUnlockWindow->loginField()->text());
    if (!user) {
        mUnlockWindow->resetFields();
        mUnlockWindow->displayErrorMsg(tr("Authentification failed (No such username)"));
        return;
    }
    // The flag goes up before the command is sent, since unlockAnswered drops answers that arrive
    // while it is down.
    mIsWaitingForServiceReply = true;
    mUnlockWindow->setWaiting(true);
    sendToDeviceService(mUnlockDeviceId, replyToFor(mUnlockDeviceId), QStringLiteral("Command_Unlock"),
                        { QString::number(user->userId()), mUnlockWindow->pwField()->text() });
    // The password leaves no copy behind in the window.
    mUnlockWindow->emptyFields();
    mUnlockWait->start(mUnlockTimeout);
}

void AuthentificationController::unlockAnswered(const QString& deviceId, const QStringList& arguments)
{
    // An answer that cannot be read has been traced by the reader already.
    const DeviceReply reply(kUnlockReply, arguments);
    if (!reply.ignored())
        ZVTrace("Unlock result received : %s", qUtf8Printable(arguments.at(0)));
    // Both tests are needed: the flag rejects answers after a cancel or time-out, and the id
    // rejects those of a drive shown earlier.
    if (!mIsWaitingForServiceReply || deviceId != mUnlockDeviceId) {
        ZVTrace("Unlock result for %s dropped: not awaited", qUtf8Printable(deviceId));
        return;
    }
    mUnlockWait->stop();
    mIsWaitingForServiceReply = false;
    mUnlockWindow->setWaiting(false);
    // An answer that cannot be read counts as a refusal, as does the code 0.
    if (!reply.succeeded()) {
        mUnlockWindow->resetFields();
        mUnlockWindow->displayErrorMsg(tr("Authentification failed"));
        return;
    }
    // The window is closed before the callback runs, so the callback finds the unlock finished and
    // may open a window again.
    QPointer<Device> device = mUnlockDevice;
    endAuthentificationWindow();
    succeededOn(device, mUnlockCallback);
}

// The window stays open with the error, so the user can try again; clearing the flag ends the wait
// for the old request.
void AuthentificationController::unlockTimedOut()
{
    if (!mIsWaitingForServiceReply)
        return;
    mIsWaitingForServiceReply = false;
    mUnlockWindow->setWaiting(false);
    mUnlockWindow->resetFields();
    mUnlockWindow->displayErrorMsg(tr("Authentification failed (The drive did not answer)"));
}

// Shared by the Cancel button, a successful unlock and a drive that has gone. Cancelling does not
// call back the command already sent; its answer is dropped once the flag is down.
void AuthentificationController::endAuthentificationWindow()
{
    mUnlockWait->stop();
    mIsWaitingForServiceReply = false;
    mUnlockWindow->setWaiting(false);
    mUnlockWindow->endAuthentificationWindow();
}

// --- Locking ---

void AuthentificationController::beginUnmoutingSheetOnDevice(Device* device, Callback callback)
{
    if (!device)
        return;
    // disconnect(this) cuts only the connections to the controller. The kill timer is a child of
    // the tool and connected to it, so it still fires. FailedToStart needs its own clean-up
    // because QProcess emits no finished signal in that case.
    if (QProcess* tool = std::exchange(mForceTool, nullptr)) {
        // A forced unmount of the drive shown before is under way; its end is no longer awaited,
        // and the process object goes once the tool has ended (its time limit still holds).
        tool->disconnect(this);
        connect(tool, &QProcess::finished, tool, &QObject::deleteLater);
        connect(tool, &QProcess::errorOccurred, tool, [tool](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                tool->deleteLater();
        });
    }
    mUnmountingWindow->endUnmountingSheet();
    mTimer->stop();
    mLockDevice = device;
    mLockDeviceId = device->deviceId();
    mCurrentDevice = device;
    mLockCallback = std::move(callback);
    // Cleared only here, so the automatic countdown is offered again for a newly opened sheet but
    // not after a Retry that follows a forced unmount.
    mForcedAttempt = false;
    mUnmountingWindow->showForDrive(device->name());
    sendLock();
}

// Used for the first attempt, for Retry and after a forced unmount. The step becomes Locking
// before the command goes out, as lockAnswered accepts answers in no other step.
void AuthentificationController::sendLock()
{
    setLockStep(LockStep::Locking);
    mUnmountingWindow->setSpinning(true);
    sendToDeviceService(mLockDeviceId, replyToFor(mLockDeviceId), QStringLiteral("Command_Lock"));
    mLockWait->start(mLockTimeout);
}

void AuthentificationController::lockAnswered(const QString& deviceId, const QStringList& arguments)
{
    if (mLockStep != LockStep::Locking || deviceId != mLockDeviceId) {
        ZVTrace("Lock result for %s dropped: not awaited", qUtf8Printable(deviceId));
        return;
    }
    mLockWait->stop();
    // An answer that cannot be read has been traced by the reader already.
    const DeviceReply reply(kLockReply, arguments);
    if (!reply.ignored())
        ZVTrace("Lock service result : %i", reply.code());
    // A refusal keeps the sheet open and goes to the alert or the countdown; only success closes
    // it here.
    if (!reply.succeeded()) {
        ZVTrace("Lock error");
        endUnmountingError();
        return;
    }
    // The sheet is closed and the step is Idle before observers and the callback hear of it, so
    // either may begin a new lock.
    QPointer<Device> device = mLockDevice;
    endUnmountingSheet();
    emit lockStepEnded(QStringLiteral("locked"));
    succeededOn(device, mLockCallback);
}

void AuthentificationController::endUnmountingError()
{
    mUnmountingWindow->setSpinning(false);
    // After a forced unmount the user decides; the countdown does not start over by itself.
    if (autoForceUnmount() && !mForcedAttempt) {
        setLockStep(LockStep::CountingDown);
        // The window shows 5 at once and the ticks take over from 4. Ticks one to five show 4, 3,
        // 2, 1 and 0, and the fifth brings mSecondsLeft to -1, which starts the forced unmount:
        // five seconds at the default interval.
        mUnmountingWindow->beginPreRoll(tr("5"));
        mSecondsLeft = kCountdownSeconds - 1;
        mTimer->start();
    } else {
        setLockStep(LockStep::Failed);
        mUnmountingWindow->showFailureAlert();
    }
    emit lockStepEnded(QStringLiteral("failed"));
}

void AuthentificationController::alertAnswered(int choice)
{
    // The alert's answer counts only while the failure stands, so a leftover answer cannot disturb
    // a lock that has moved on.
    if (mLockStep != LockStep::Failed)
        return;
    switch (UnmountingWindow::AlertChoice(choice)) {
    case UnmountingWindow::AlertChoice::Retry:
        sendLock();
        break;
    case UnmountingWindow::AlertChoice::ForceUnmount:
        beginForceUnmoutingSheet();
        break;
    case UnmountingWindow::AlertChoice::Cancel:
        endUnmountingSheet();
        emit lockStepEnded(QStringLiteral("cancelled"));
        break;
    }
}

void AuthentificationController::majTimer()
{
    mUnmountingWindow->setSecondsLeft(QString::asprintf("%d", mSecondsLeft));
    --mSecondsLeft;
    if (mSecondsLeft < 0)
        forceNow();
}

// Reached from the last tick and from the window's button; the step check lets only the first of
// them start the tool.
void AuthentificationController::forceNow()
{
    if (mLockStep != LockStep::CountingDown)
        return;
    mTimer->stop();
    mUnmountingWindow->endPreRoll();
    beginForceUnmoutingSheet();
}

void AuthentificationController::cancelAutoForce()
{
    if (mLockStep != LockStep::CountingDown)
        return;
    mTimer->stop();
    endUnmountingSheet();
    emit lockStepEnded(QStringLiteral("cancelled"));
}

void AuthentificationController::beginForceUnmoutingSheet()
{
    setLockStep(LockStep::Forcing);
    mForcedAttempt = true;
    mUnmountingWindow->setSpinning(true);
    ZVTrace("Force unmount!");
    emit lockStepEnded(QStringLiteral("forcing"));
    // The disk name is read at this moment, not when the sheet opened; a drive that has gone gives
    // an empty name.
    const QString disk = mLockDevice ? mLockDevice->BSDName() : QString();
    if (disk.isEmpty()) {
        // No disk, nothing mounted: lock straight away.
        forcedUnmountFinished(true);
        return;
    }
    auto* tool = new QProcess(this);
    mForceTool = tool;
    tool->setProgram(QString::fromStdString(platform::systemPath("/usr/sbin/diskutil")));
    tool->setArguments({ QStringLiteral("unmountDisk"), QStringLiteral("force"), disk });
    tool->setStandardInputFile(QProcess::nullDevice());
    // Error output goes straight to the application's own, while standard output is kept for the
    // trace below.
    tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A tool that hangs is killed after mToolTimeout, 60 seconds by default. finished then reports
    // a crash exit, which counts as a failed unmount. As a child of the tool, the timer disappears
    // with it.
    auto* limit = singleShotTimer(tool);
    connect(limit, &QTimer::timeout, tool, [tool] { tool->kill(); });
    connect(tool, &QProcess::finished, this, [this, tool](int exitCode, QProcess::ExitStatus status) {
        ZVTrace("diskutil: %s", tool->readAllStandardOutput().trimmed().constData());
        tool->deleteLater();
        if (mForceTool != tool)
            return;
        mForceTool = nullptr;
        forcedUnmountFinished(status == QProcess::NormalExit && exitCode == 0);
    });
    // Other errors, such as a crash, are followed by finished and handled there; handling them
    // here too would report the end twice.
    connect(tool, &QProcess::errorOccurred, this, [this, tool](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        ZVTrace("diskutil could not be started");
        tool->deleteLater();
        if (mForceTool != tool)
            return;
        mForceTool = nullptr;
        forcedUnmountFinished(false);
    });
    limit->start(mToolTimeout);
    tool->start();
}

// Success only means that the volumes are unmounted, so the lock command is sent once more.
// Failure goes to the alert and never to the countdown, which would otherwise repeat the forced
// unmount endlessly.
void AuthentificationController::forcedUnmountFinished(bool unmounted)
{
    if (mLockStep != LockStep::Forcing)
        return;
    if (!unmounted) {
        mUnmountingWindow->setSpinning(false);
        setLockStep(LockStep::Failed);
        mUnmountingWindow->showFailureAlert();
        emit lockStepEnded(QStringLiteral("failed"));
        return;
    }
    sendLock();
}

// Silence is not a refusal: the drive's state is unknown, so the sheet closes with a warning
// instead of offering a retry or a forced unmount. An answer that comes later finds the step Idle
// and is dropped.
void AuthentificationController::lockTimedOut()
{
    if (mLockStep != LockStep::Locking)
        return;
    ZVTrace("Lock: no answer from the drive");
    endUnmountingSheet();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Lock device"),
                                tr("The drive did not answer; it may still be unlocked."), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("lockTimeoutAlert"));
    box->open();
    emit lockStepEnded(QStringLiteral("timedOut"));
}

// Idle is set before the window closes, so a choice or button signal sent during closing meets no
// step that accepts it.
void AuthentificationController::endUnmountingSheet()
{
    mLockWait->stop();
    mTimer->stop();
    setLockStep(LockStep::Idle);
    mUnmountingWindow->endUnmountingSheet();
}
