/*
 * Runs the tray icon and its menu: it rebuilds the menu from the available drives, blinks the icon
 * and passes lock and unlock requests to the windows. Changes of the list, of a drive or of the
 * mount table end in reloadDevices, which puts the work off while the menu is open. Lock requests
 * go through decideWhenStateRead, which waits until the drive's lock state is known. The actions
 * of menu items keep device ids or paths instead of pointers and look the drive up again when
 * chosen.
 */
#include "StatusItemController.h"

#include "AuthentificationController.h"
#include "dispatcher/DispatcherRoot.h"
#include "Models/Device.h"
#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "EncryptedDriveFacts.h"
#include "Models/EncryptionCapableDevice.h"
#include "ManagerLink.h"
#include "platform/qt/MountWatcher.h"
#include "Models/ServiceMessaging.h"
#include "StatusIconBlinker.h"
#include "StatusItemImages.h"
#include "platform/ToolRunner.h"
#include "ZVMacUtilities/ZVPreferenceHelpers.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString kDefaultImage = QStringLiteral("StatusItemDefault.png");
const QString kBlinkingImage = QStringLiteral("StatusItemBlinking.png");
// Sets the lock and volume items off from the drive's name when they share the top menu; items in
// a submenu need no indent.
const QString kIndent = QStringLiteral("     ");
// Well within logind's delay for sleep and power off (5 seconds unless set otherwise).
constexpr std::chrono::milliseconds kLockFlushLimit { 2000 };

// The default for mFolderOpener. The program runs detached, so a missing program or a failed start
// is traced, but not a folder that the program itself cannot open.
void openWithXdgOpen(const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty() || !platform::startDetached(program.toStdString(), { path.toStdString() }))
        ZVTrace("Could not open %s", qUtf8Printable(path));
}

}  // namespace

StatusItemController::StatusItemController(DeviceArrayController* list, AuthentificationController* windows,
                                           QObject* parent)
    : QObject(parent)
    , mList(list)
    , mWindows(windows)
    , mMenu(new QMenu)
    , mBlinker(new StatusIconBlinker(this))
    , mManagerLink(new ManagerLink(this))
    , mFolderOpener(openWithXdgOpen)
    , mQuit([] { QApplication::exit(0); })
    , mQuitManager([] { ManagerLink::quitManager(); })
{
    ZVTrace("Did set delegate");
    // The signal comes before the menu is visible, so reloadDevices rebuilds it now instead of
    // putting the work off.
    connect(mMenu, &QMenu::aboutToShow, this, [this] {
        ZVTrace("in menuWillOpen");
        reloadDevices();
    });
    // After the chosen item has run.
    connect(mMenu, &QMenu::aboutToHide, this, [this] {
        // Rebuilding at once would delete the chosen action before its triggered signal has been
        // delivered.
        if (mReloadPending)
            QTimer::singleShot(0, this, &StatusItemController::reloadDevices);
    });
    // Made also while no tray exists (at login the panel may start later): Qt shows it once one
    // appears.
    mStatusItem = new QSystemTrayIcon(this);
    ZVTrace("Did create status item %p", static_cast<void*>(mStatusItem));
    // Connected before the resting image is set, because that call's imageShown puts the first
    // icon on the tray item.
    connect(mBlinker, &StatusIconBlinker::imageShown, this,
            [this](const QString& name) { mStatusItem->setIcon(imageNamed(name)); });
    mBlinker->setRestingImage(kDefaultImage);
    ZVTrace("Did set image %s", qUtf8Printable(kDefaultImage));
    mMounts = new MountWatcher(this);
    connect(mMounts, &MountWatcher::tableChanged, this, [this] {
        ZVTrace("Did mount notification");
        reloadDevices();
    });
}

// Volumes mounted or unmounted: the mount table is watched once its folder exists (the device
// service creates it).
void StatusItemController::watchMounts()
{
    // Each rebuild of the menu calls this again, so a folder created later is picked up then.
    mMounts->start();
}

StatusItemController::~StatusItemController()
{
    // The submenus and mMenu have no parent to delete them. A submenu that has already gone reads
    // as null here, and deleting null does nothing.
    for (const QPointer<QMenu>& submenu : mSubmenus)
        delete submenu.data();
    delete mMenu;
}

void StatusItemController::awake()
{
    mStatusItem->setContextMenu(mMenu);
    mStatusItem->setToolTip(tr("Zerva Drivestead"));
    // A left click opens the same menu.
    connect(mStatusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; the context click already opens the menu set above.
        if (reason == QSystemTrayIcon::Trigger)
            mMenu->popup(mStatusItem->geometry().bottomLeft());
    });
    mStatusItem->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        ZVLog("No system tray yet: the status item shows once the panel provides one");
    updateStatusItemIcon();
    reloadDevices();
    // The icon and the menu were just built from the present list; from here on changes arrive by
    // signal.
    if (mList) {
        connect(mList, &DeviceArrayController::availableDevicesChanged, this,
                &StatusItemController::availableDevicesChanged);
        connect(mList, &DeviceArrayController::deviceAppeared, this, &StatusItemController::newDeviceAppeared);
    }
}

DeviceArrayController* StatusItemController::mDeviceArrayController() const
{
    return mList.data();
}

// Finds the drive afresh by its id, because a menu item can outlast the drive it was built for.
// Null when the drive is no longer available.
DeviceController* StatusItemController::availableController(const QString& deviceId) const
{
    if (!mList)
        return nullptr;
    for (DeviceController* controller : mList->availableDevices()) {
        if (controller->mDevice() && controller->mDevice()->deviceId() == deviceId)
            return controller;
    }
    return nullptr;
}

// Chooses the resting and the second image, then blinks. A single drive with security on gets the
// lock images; no drive, several drives or a drive without security get the default pair.
// mOnlyOneDeviceMode has to be current when this runs.
void StatusItemController::updateStatusItemIcon()
{
    // Starting from the images in use means that a single secured drive whose state is neither
    // Locked nor Unlocked keeps them.
    QString second = mBlinker->secondImage();
    QString resting = mBlinker->restingImage();
    const QList<DeviceController*> devices = mList ? mList->availableDevices() : QList<DeviceController*>();
    const EncryptionCapableDevice* only = mOnlyOneDeviceMode && devices.size() == 1 ? encryptionOf(devices.first()->mDevice())
                                                                                   : nullptr;
    if (only && only->securityIsEnabled()) {
        if (only->lockState() == LockState::Locked)
            second = QStringLiteral("LockedBlink");
        else if (only->lockState() == LockState::Unlocked)
            second = QStringLiteral("UnlockedBlink");
    } else {
        resting = kDefaultImage;
        second = kBlinkingImage;
    }
    // Setting the resting image also shows it, so it comes before the blink; afterwards it would
    // cover the blink's first image.
    mBlinker->setRestingImage(resting);
    startBlinkingIconWithSecondImage(second);
}

void StatusItemController::startBlinkingIconWithSecondImage(const QString& imageName)
{
    mBlinker->start(imageName);
}

// Handed to the lock window as its callback in decide; the blink is the same whichever drive it
// was.
void StatusItemController::lockDeviceGuiResult(Device*)
{
    startBlinkingIconWithSecondImage(QStringLiteral("LockedBlink"));
}

void StatusItemController::unlockDeviceGuiResult(Device*)
{
    startBlinkingIconWithSecondImage(QStringLiteral("UnlockedBlink"));
}

// Serves both the menu's lock item and the 'XRlk' event. It may return with nothing decided yet,
// when the drive's state is still unknown.
void StatusItemController::lockUnlockDevice(Device* device)
{
    decideWhenStateRead(device, LockRequest::LockOrUnlock);
}

// A drive with security on becomes available before its first lock-status reply (with the state
// Disabled), so deciding at once would lock a locked drive. The request then waits for the drive's
// next change of lock state or security that leaves the state known; a drive has one waiting
// request, a lock-or-unlock request outweighing an unlock-if-locked one.
void StatusItemController::decideWhenStateRead(Device* device, LockRequest request)
{
    const EncryptionCapableDevice* encryption = encryptionOf(device);
    // A null device ends here too, since the cast passes null through.
    if (!encryption || !mWindows)
        return;
    const auto waiting = mWaitingDecisions.find(device);
    if (waiting != mWaitingDecisions.end()) {
        // The stronger request replaces the weaker one, never the reverse. The connections made
        // for the first request serve this one as well.
        if (request == LockRequest::LockOrUnlock)
            waiting->request = request;
        return;
    }
    if (lockStateRead(*encryption)) {
        decide(device, request);
        return;
    }
    auto check = [this, device] { lockStateMayBeRead(device); };
    // The device pointer is the key, so destroyed has to remove the entry; otherwise a later drive
    // at the same address would find a request that is not its own.
    mWaitingDecisions.insert(device, { request,
                                       { connect(device, &Device::lockedStateChanged, this, check),
                                         connect(device, &Device::securityIsEnabledChanged, this, check),
                                         connect(device, &QObject::destroyed, this,
                                                 [this, device] { mWaitingDecisions.remove(device); }) } });
}

void StatusItemController::lockStateMayBeRead(Device* device)
{
    const auto waiting = mWaitingDecisions.find(device);
    const EncryptionCapableDevice* encryption = encryptionOf(device);
    // A change that still leaves the state unknown, such as security on with Disabled, keeps the
    // request waiting.
    if (waiting == mWaitingDecisions.end() || !encryption || !lockStateRead(*encryption))
        return;
    // Copied out because the entry is erased before the request is used.
    const LockRequest request = waiting->request;
    // The connections and the entry go before decide runs, so that a change of state it leads to
    // does not serve the same request twice.
    for (const QMetaObject::Connection& connection : std::as_const(waiting->connections))
        QObject::disconnect(connection);
    mWaitingDecisions.erase(waiting);
    decide(device, request);
}

// Judges by the state at this moment, not at the time of the request. A locked drive gets the
// unlock window for either request; any other state gets the lock sheet for LockOrUnlock and
// nothing for UnlockIfLocked, so a drive that arrives unlocked opens no window.
void StatusItemController::decide(Device* device, LockRequest request)
{
    if (!mWindows)
        return;
    if (isLocked(device))
        mWindows->beginAuthentificationWindowOnDevice(device, [this](Device* d) { unlockDeviceGuiResult(d); });
    else if (request == LockRequest::LockOrUnlock)
        mWindows->beginUnmoutingSheetOnDevice(device, [this](Device* d) { lockDeviceGuiResult(d); });
}

// Sends the lock command straight to the device service, without a window and without waiting for
// the outcome. Given a locked drive, an unlocked one and one without LockFeatures, only the
// unlocked one is sent the command.
void StatusItemController::lockEveryDevice()
{
    if (!mList)
        return;
    for (DeviceController* controller : mList->availableDevices()) {
        Device* device = controller->mDevice();
        // A drive whose state has not been read yet does not count as locked, so it is sent the
        // command as well.
        if (!device || !device->features().contains(QStringLiteral("LockFeatures")) || isLocked(device))
            continue;
        sendToDeviceService(device->deviceId(), QString(), QStringLiteral("Command_Lock"));
    }
    // The computer may sleep or the process end as soon as this returns: commands a busy service
    // could not take yet go out now, not after the resume.
    DispatcherRoot::getInstance()->flushSends(kLockFlushLimit);
}

// What a drive shows in the menu changed: rebuild once, from the event loop (after the signal's
// other receivers, and only once for several changes).
void StatusItemController::scheduleReload()
{
    if (mReloadScheduled)
        return;
    mReloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can schedule another.
        mReloadScheduled = false;
        reloadDevices();
    });
}

void StatusItemController::followDrive(Device* device)
{
    if (!device)
        return;
    // Every rebuild calls this again for the same drives; UniqueConnection keeps the connections
    // from piling up. It needs a member function as the slot, since Qt cannot compare lambdas.
    for (auto changed : { &Device::nameChanged, &Device::BSDNameChanged, &Device::securityIsEnabledChanged,
                          &Device::lockedStateChanged })
        connect(device, changed, this, &StatusItemController::scheduleReload, Qt::UniqueConnection);
}

// Rebuilds the whole menu: the drives, a substitute entry when there are none, then Quit. One
// drive puts its lock and volume items straight into the top menu, below its name; with two drives
// the top menu holds two names, each with its own submenu.
void StatusItemController::reloadDevices()
{
    // Items do not change under the pointer: an open menu is rebuilt once it has closed.
    if (mMenu->isVisible()) {
        mReloadPending = true;
        return;
    }
    mReloadPending = false;
    watchMounts();
    mMenu->clear();
    // Clearing the menu deletes its actions but not the submenus, which no parent owns; left alone
    // they would add up with each rebuild.
    for (const QPointer<QMenu>& submenu : mSubmenus)
        delete submenu.data();
    mSubmenus.clear();

    const QList<DeviceController*> devices = mList ? mList->availableDevices() : QList<DeviceController*>();
    mOnlyOneDeviceMode = devices.size() == 1;
    for (int i = 0; i < devices.size(); ++i) {
        Device* device = devices.at(i)->mDevice();
        if (!device)
            continue;
        followDrive(device);
        const QString deviceId = device->deviceId();
        QAction* driveItem = mMenu->addAction(device->name());
        // The tag is the drive's place in the list; -1 and -2 mark the entries that belong to no
        // drive.
        driveItem->setProperty("tag", i);
        driveItem->setData(deviceId);
        QMenu* target = mMenu;
        if (mOnlyOneDeviceMode) {
            // With several drives this item opens its submenu instead, and the details entry there
            // takes over this action.
            connect(driveItem, &QAction::triggered, this, [this, deviceId] { openDrive(deviceId); });
        } else {
            auto* submenu = new QMenu(device->name());
            mSubmenus.append(submenu);
            driveItem->setMenu(submenu);
            target = submenu;
        }
        addDriveItems(target, devices.at(i), i, mOnlyOneDeviceMode);
    }
    if (devices.isEmpty()) {
        QAction* none = mMenu->addAction(tr("No Zerva device connected"));
        none->setEnabled(false);
        QAction* open = mMenu->addAction(tr("Open Zerva Drivestead..."));
        open->setProperty("tag", -1);
        connect(open, &QAction::triggered, this, [this] { mManagerLink->openManager(); });
    }
    mMenu->addSeparator();
    QAction* quit = mMenu->addAction(tr("Quit"));
    quit->setProperty("tag", -2);
    connect(quit, &QAction::triggered, this, &StatusItemController::quitAll);
}

// Fills target with one drive's lock item, its mounted volumes and, in a submenu, the details
// entry. The controller must have a device; reloadDevices checks that before the call.
void StatusItemController::addDriveItems(QMenu* target, DeviceController* controller, int index, bool oneDrive)
{
    Device* device = controller->mDevice();
    const QString deviceId = device->deviceId();
    const QString indent = oneDrive ? kIndent : QString();

    const EncryptionCapableDevice* encryption = encryptionOf(device);
    if (encryption && encryption->securityIsEnabled()) {
        // The label is fixed when the item is built and changes with the next rebuild, whereas the
        // picture below is renewed at once.
        QAction* lockItem = target->addAction(indent + encryption->nextLockAction());
        lockItem->setProperty("tag", index);
        lockItem->setData(deviceId);
        // The picture follows the lock state for as long as the item exists (also while the menu
        // is open, when the rebuild waits).
        auto showState = [lockItem, encryption] {
            const QString imageName = lockStateImageName(encryption->lockState());
            lockItem->setProperty("imageName", imageName);
            lockItem->setIcon(imageNamed(imageName));
        };
        showState();
        // With lockItem as the context, the connection ends when a rebuild deletes the item, so
        // showState does not touch a deleted action.
        connect(device, &Device::lockedStateChanged, lockItem, showState);
        connect(lockItem, &QAction::triggered, this, [this, deviceId] {
            if (DeviceController* current = availableController(deviceId))
                lockUnlockDevice(current->mDevice());
        });
    }

    const std::vector<std::string> mountPoints = ZVMountPointsFromBSDName(device->BSDName().toStdString());
    // Volumes get a separator only when something stands above them: the drive's name in the top
    // menu, or the lock item in a submenu.
    if (!mountPoints.empty() && !target->isEmpty())
        target->addSeparator();
    for (const std::string& mountPoint : mountPoints) {
        const QString path = QString::fromStdString(mountPoint);
        // The last part of the path is the label: a volume at /media/user/DATA shows as DATA,
        // while the click uses the full path.
        QAction* volumeItem = target->addAction(indent + QFileInfo(path).fileName());
        volumeItem->setData(path);
        connect(volumeItem, &QAction::triggered, this, [this, path] { openVolume(path); });
    }

    if (!oneDrive) {
        if (!target->isEmpty())
            target->addSeparator();
        QAction* details = target->addAction(tr("Show details..."));
        details->setProperty("tag", index);
        details->setData(deviceId);
        connect(details, &QAction::triggered, this, [this, deviceId] { openDrive(deviceId); });
    }
}

void StatusItemController::openVolume(const QString& mountPoint)
{
    mFolderOpener(mountPoint);
}

// Brings up the manager and then names the drive to it by serial number, with tab index 0.
// ManagerLink repeats the event while the manager is still starting, so nothing has to wait here.
void StatusItemController::openDrive(const QString& deviceId)
{
    DeviceController* controller = availableController(deviceId);
    // A controller found this way has a device, so the lines below use mDevice() without a test.
    if (!controller)
        return;
    mManagerLink->openManager();
    ZVTrace("%s : Launch Zerva manager with set selected Device", qUtf8Printable(controller->mDevice()->name()));
    mManagerLink->sendEventWithDeviceSerial(controller->mDevice()->serial(), 0);
}

void StatusItemController::quitAll()
{
    ZVTrace("Close status item and KZR");
    mQuitManager();
    // By default this ends the event loop, and the aboutToQuit signal that follows leads to the
    // locking of the drives.
    mQuit();
}

// Refreshes the icon and the menu after a change of the list, then compares the list with
// mOldDevices to find a newcomer.
void StatusItemController::availableDevicesChanged()
{
    const QList<DeviceController*> devices = mList ? mList->availableDevices() : QList<DeviceController*>();
    // Set here because updateStatusItemIcon reads it next, and reloadDevices leaves it unchanged
    // while the menu is open.
    mOnlyOneDeviceMode = devices.size() == 1;
    updateStatusItemIcon();
    reloadDevices();
    // The first newcomer in list order is taken: when A was known and the list is now A, B, C, the
    // request is made for B.
    DeviceController* firstNew = nullptr;
    for (DeviceController* controller : devices) {
        if (!mOldDevices.contains(controller)) {
            firstNew = controller;
            break;
        }
    }
    // A drive that became available locked opens the unlock window, once.
    if (firstNew && firstNew->mDevice())
        decideWhenStateRead(firstNew->mDevice(), LockRequest::UnlockIfLocked);
    // Filled anew, so that removed drives are forgotten and a drive that leaves and comes back
    // counts as new.
    mOldDevices.clear();
    for (DeviceController* controller : devices)
        mOldDevices.append(controller);
}

// Brings up the manager on a drive that has just appeared, if ShouldOpenKZR() allows it. The
// unlock window is a separate matter, started from availableDevicesChanged.
void StatusItemController::newDeviceAppeared(DeviceController* controller)
{
    if (!controller || !controller->mDevice() || !ShouldOpenKZR())
        return;
    mManagerLink->openManager();
    mManagerLink->sendEventWithDeviceSerial(controller->mDevice()->serial(), 0);
}
