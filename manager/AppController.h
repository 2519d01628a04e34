#pragma once

#include "platform/AppleEvents.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/PlistPtr.h"

class AppleEventReceiver;
class ClientRootOwner;
class DeviceController;
class InstallationViewController;
class KZRInstallationApp;
class ManagerDeviceList;
class MainWindowController;
class PrefsController;

// The manager application's controller.
//
// startUp() runs the start-up before any window shows, in this order: the trace switch
// ("KZREnableLogs" of the any-user domain), "KZRLauncherPath" (the launcher inside this bundle)
// into the any-user domain and the user's, the installation check (its two quitting alerts, or
// the installation window), the value transformers, the 'KZRc'/'Mgui' receiver, the first run
// and the registered defaults. applicationDidFinishLaunching() starts the status item when no
// process of that name runs, then start() shows the main window and starts the drive list.
// Destroyed in reverse order: the window, the drive list, the messaging root last. Main thread.
class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ae READ ae NOTIFY aeChanged)
public:
    // What startUp() decided.
    struct Startup {
        enum class Outcome { Ready, Quit, Installing };
        Outcome outcome = Outcome::Ready;
        int exitStatus = 0;  // for Quit
    };
    static constexpr int kUpdaterRunningStatus = 2;
    static constexpr int kNewerVersionStatus = 3;

    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    // The bundle this manager runs from; the program's own by default.
    void setBundlePath(const QString& path) { mBundlePath = path; }
    QString bundlePath() const { return mBundlePath; }
    // Without the check, the components are taken to be in place (tests and the demo, whose
    // private root holds none of them).
    void setChecksInstallation(bool check) { mChecksInstallation = check; }
    // What starts the status item bundle; platform::openApplication unless replaced.
    void setStatusItemLauncher(std::function<bool(const std::string&)> launch) { mLaunchStatusItem = std::move(launch); }

    Startup startUp();
    void applicationDidFinishLaunching();
    void start();

    void showPrefsPanel();
    // The 'KZRc'/'Mgui' handler (other events only set ae); the 'aevt'/'rapp' reopen raises the window.
    void handleEvent(const platform::AppleEvent& event);
    // The published drive with that device id, else the first with that serial; null for none.
    DeviceController* controllerForDeviceWithIdOrSerial(const QString& key) const;

    QString ae() const { return mAe; }
    QString tempSerial() const { return mTempSerial; }
    int tempTabIndex() const { return mTempTabIndex; }
    // The registered default under key (from the bundle's defaults.plist); null when none.
    plist_t registeredDefault(const std::string& key) const;

    MainWindowController* mMainWindowController() const { return mMainWindow.get(); }
    ManagerDeviceList* mDeviceArrayController() const { return mDeviceList.get(); }
    PrefsController* mPrefsController();
    InstallationViewController* mInstallationViewController() const { return mInstallationView.get(); }
    KZRInstallationApp* installation();
    AppleEventReceiver* eventReceiver() const { return mReceiver.get(); }

signals:
    void aeChanged();

private:
    void addApplicationMenu();
    void setUpTrace();
    void storeLauncherPath();
    std::optional<Startup> checkInstallation();
    void listenForAppleEvents();
    void initializePrefsOnFirstRun();
    void registerDefaults();
    void raiseMainWindow();
    void waitForDevice();
    void deviceListChanged();
    void shownDeviceChanged();

    QString mBundlePath;
    bool mChecksInstallation = true;
    std::function<bool(const std::string&)> mLaunchStatusItem;
    std::unique_ptr<ClientRootOwner> mRoot;
    std::unique_ptr<ManagerDeviceList> mDeviceList;
    std::unique_ptr<MainWindowController> mMainWindow;
    std::unique_ptr<KZRInstallationApp> mInstallation;
    std::unique_ptr<InstallationViewController> mInstallationView;
    std::unique_ptr<PrefsController> mPrefs;
    std::unique_ptr<AppleEventReceiver> mReceiver;
    platform::PlistPtr mRegisteredDefaults;
    QString mAe;
    QString mTempSerial;
    int mTempTabIndex = 0;
    QMetaObject::Connection mDeviceListObservation;
    QMetaObject::Connection mShownDeviceObservation;
};
