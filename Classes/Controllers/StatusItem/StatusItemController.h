#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AuthentificationController;
class Device;
class DeviceArrayController;
class DeviceController;
class ManagerLink;
class MountWatcher;
class QAction;
class QMenu;
class QSystemTrayIcon;
class StatusIconBlinker;

// The status item: its icon, which blinks to signal a change, and its menu of the available drives.
//
// The menu is rebuilt from the device list before it opens, after every change of the available
// drives, of the mount table (a volume mounted or unmounted, as locking and unlocking do) or of
// what an available drive shows in it (name, disk, security, lock state), and on reloadDevices().
// It reads the drives' model as it stands and asks the device service nothing. It lists, for
// none, one or several drives, the drive names, lock items of encrypted drives with security on,
// their mounted volumes, "Open Zerva Drivestead..." and "Quit".
// While the menu is open it is not rebuilt; a rebuild asked for meanwhile runs once it has closed.
// Every item that acts on a drive carries the drive's device id and finds the drive again when
// chosen; a drive gone meanwhile makes the item do nothing. The tray icon and its menu exist also
// while there is no system tray; the icon appears once a tray does. Main thread only.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    StatusItemController(DeviceArrayController* list, AuthentificationController* windows,
                         QObject* parent = nullptr);
    ~StatusItemController() override;

    // awakeFromNib: shows the icon with its menu, blinks once, follows the device list.
    void awake();

    QMenu* menu() const { return mMenu; }
    // Never null; shown in the system tray as soon as there is one.
    QSystemTrayIcon* statusItem() const { return mStatusItem; }
    StatusIconBlinker* blinker() const { return mBlinker; }
    ManagerLink* managerLink() const { return mManagerLink; }
    DeviceArrayController* mDeviceArrayController() const;
    bool onlyOneDeviceMode() const { return mOnlyOneDeviceMode; }

    // Rebuilds the menu from the available drives.
    void reloadDevices();
    // Chooses the icon's images from the drives and blinks.
    void updateStatusItemIcon();
    void startBlinkingIconWithSecondImage(const QString& imageName);
    // The unlock window for an encrypted drive whose lock state is Locked, the lock window for
    // another encrypted one; nothing for a drive without encryption. Decided once the drive's lock
    // state is known: a request made before its first lock-status reply waits for that reply.
    void lockUnlockDevice(Device* device);
    // Sends "Command_Lock" (no reply wanted) to every available drive listing "LockFeatures" whose
    // lock state is not Locked, in list order; they have left this process when it returns (a
    // busy service is waited for at most 2 seconds).
    void lockEveryDevice();
    // Called back after a successful lock or unlock: blink with "LockedBlink" / "UnlockedBlink".
    void lockDeviceGuiResult(Device* device);
    void unlockDeviceGuiResult(Device* device);

    // Opens a folder for the user; by default xdg-open with the path as its one argument.
    using FolderOpener = std::function<void(const QString& path)>;
    void setFolderOpener(FolderOpener opener) { mFolderOpener = std::move(opener); }
    // What "Quit" does after asking the manager to quit; by default quits this application.
    void setQuitAction(std::function<void()> quit) { mQuit = std::move(quit); }
    // How "Quit" asks the manager to quit; by default ManagerLink::quitManager.
    void setManagerQuitter(std::function<void()> quitManager) { mQuitManager = std::move(quitManager); }

    // The controller of the available drive with deviceId; null when it is not available.
    DeviceController* availableController(const QString& deviceId) const;

private:
    void availableDevicesChanged();
    void newDeviceAppeared(DeviceController* controller);
    // What waits for a drive's lock state: the lock or the unlock window (a request), or the
    // unlock window only when the drive turns out locked (a drive that appeared).
    enum class LockRequest { UnlockIfLocked, LockOrUnlock };
    void decideWhenStateRead(Device* device, LockRequest request);
    void lockStateMayBeRead(Device* device);
    void decide(Device* device, LockRequest request);
    void followDrive(Device* device);
    void scheduleReload();
    void addDriveItems(QMenu* target, DeviceController* controller, int index, bool oneDrive);
    void openVolume(const QString& mountPoint);
    void openDrive(const QString& deviceId);
    void quitAll();
    void watchMounts();

    QPointer<DeviceArrayController> mList;
    QPointer<AuthentificationController> mWindows;
    QMenu* mMenu = nullptr;
    MountWatcher* mMounts = nullptr;
    QSystemTrayIcon* mStatusItem = nullptr;
    StatusIconBlinker* mBlinker = nullptr;
    ManagerLink* mManagerLink = nullptr;
    QList<QPointer<QMenu>> mSubmenus;
    QList<QPointer<DeviceController>> mOldDevices;
    // One waiting request per drive, forgotten when the drive is destroyed.
    struct WaitingDecision {
        LockRequest request;
        QList<QMetaObject::Connection> connections;
    };
    QHash<Device*, WaitingDecision> mWaitingDecisions;
    bool mOnlyOneDeviceMode = false;
    bool mReloadPending = false;    // asked for while the menu was open
    bool mReloadScheduled = false;  // a drive changed; the rebuild runs from the event loop
    FolderOpener mFolderOpener;
    std::function<void()> mQuit;
    std::function<void()> mQuitManager;
};
