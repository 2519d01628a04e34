/*
 * Drives the manager from its start to a shown window and routes incoming Apple events to the
 * right device. startUp() sets up tracing, checks the installation and either stops with an
 * outcome for the caller or goes on to events, first-run preferences and defaults;
 * applicationDidFinishLaunching() brings up the status item, the window and the device list. An
 * event for a device not yet listed leaves its key and tab in fields that the handlers of later
 * change signals read.
 */
#include "AppController.h"

#include "AlertPresenter.h"
#include "Controllers/DeviceController.h"
#include "MainWindowController.h"
#include "ManagerDeviceList.h"
#include "Models/Device.h"
#include "PrefsController.h"
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "manager/installation/InstallationViewController.h"
#include "manager/installation/KZRInstallationApp.h"
#include "manager/views/ValueTransformers.h"
#include "platform/ApplicationBundles.h"
#include "platform/PreferenceDomain.h"
#include "platform/ZervaApplications.h"
#include "platform/qt/AppleEventReceiver.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

constexpr const char* kDomain = "com.zerva.drivestead";

platform::PreferenceDomain anyUserDomain() { return { kDomain, platform::PreferenceUser::Any }; }
platform::PreferenceDomain userDefaults() { return { kDomain, platform::PreferenceUser::Current }; }

}  // namespace

AppController::AppController(QObject* parent)
    : QObject(parent)
    , mBundlePath(QString::fromStdString(platform::mainBundlePath().value_or("")))
    , mLaunchStatusItem(&platform::openApplication)
    , mRoot(std::make_unique<ClientRootOwner>())
{
    // Registered here, not only in startUp(), so that every form made below finds them.
    ValueTransformers::registerStartupTransformers();
    mDeviceList = std::make_unique<ManagerDeviceList>();
    mDeviceList->setApplicationController(this);
    mMainWindow = std::make_unique<MainWindowController>(mDeviceList.get());
    addApplicationMenu();
}

void AppController::addApplicationMenu()
{
    QMenuBar* bar = mMainWindow->mainWindow()->menuBar();
    auto* menu = new QMenu(tr("Zerva Drivestead"), bar);
    QAction* preferences = menu->addAction(tr("Preferences..."), this, &AppController::showPrefsPanel);
    preferences->setShortcut(QKeySequence::Preferences);
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setObjectName(QStringLiteral("preferencesAction"));
    bar->insertMenu(bar->actions().value(0), menu);
}

// Tears down users before what they use: the preferences and the installation view were given the
// installation() pointer, the window the device list's. mInstallation is not reset here, so it
// lives until the members are destroyed after this body.
AppController::~AppController()
{
    mReceiver.reset();
    mPrefs.reset();
    mInstallationView.reset();
    mMainWindow.reset();
    mDeviceList.reset();
    mRoot.reset();
}

// A value from checkInstallation() ends the start, so a stopped run neither listens for events nor
// marks the preferences as initialized. Tracing and the launcher path come first and are therefore
// dealt with even in a run that stops.
AppController::Startup AppController::startUp()
{
    setUpTrace();
    storeLauncherPath();
    if (const auto stop = checkInstallation())
        return *stop;
    ValueTransformers::registerStartupTransformers();
    listenForAppleEvents();
    initializePrefsOnFirstRun();
    registerDefaults();
    return {};
}

void AppController::setUpTrace()
{
    ZVGetLogFileName("ZervaDrivestead");
    ZVTakePlatformLog();
    const auto value = anyUserDomain().valuePlist("KZREnableLogs");
    // A missing key counts as false, so tracing stays off until the preference is written.
    ZVEnableTrace(value && platform::plistBoolValue(value.get(), false));
}

void AppController::storeLauncherPath()
{
    // Always the launcher inside this running bundle.
    const auto launcher = platform::pathForAuxiliaryExecutable(mBundlePath.toStdString(), "zerva_ea_launcher");
    if (!launcher)
        return;
    anyUserDomain().setValuePlist("KZRLauncherPath", platform::plistNewString(*launcher).get());
    userDefaults().setValuePlist("KZRLauncherPath", platform::plistNewString(*launcher).get());
}

// Made on first use and then shared: the startup check, the installation view and the preferences
// work on this one object.
KZRInstallationApp* AppController::installation()
{
    if (!mInstallation)
        mInstallation = std::make_unique<KZRInstallationApp>(mBundlePath.toStdString());
    return mInstallation.get();
}

// An empty answer lets the start go on. Otherwise a running updater is reported ahead of a newer
// version when both flags are set, and with neither flag the installation window opens instead of
// an alert.
std::optional<AppController::Startup> AppController::checkInstallation()
{
    if (!mChecksInstallation)
        return std::nullopt;
    bool newerVersion = false;
    bool updaterRunning = false;
    if (installation()->isCorrectlyInstalled(&newerVersion, &updaterRunning))
        return std::nullopt;
    AlertRequest alert;
    Startup quit { Startup::Outcome::Quit, 0 };
    if (updaterRunning) {
        alert.messageText = tr("ZervaFirmwareUpdater is running");
        alert.informativeText = tr("You cannot use ZervaFirmwareUpdater and Zerva Drivestead at the same time. Please quit ZervaFirmwareUpdater before running Zerva Drivestead.");
        quit.exitStatus = kUpdaterRunningStatus;
    } else if (newerVersion) {
        alert.messageText = tr("Newer version already installed");
        alert.informativeText = tr("A newer version installed of Zerva Drivestead has been detected on your computer.");
        quit.exitStatus = kNewerVersionStatus;
    } else {
        QStringList paths;
        for (const std::string& path : KZRInstallationApp::componentPaths())
            paths << QString::fromStdString(path);
        mInstallationView = std::make_unique<InstallationViewController>(paths, installation(), mBundlePath);
        mInstallationView->beginInstallationWindow();
        return Startup { Startup::Outcome::Installing, 0 };
    }
    AlertPresenter::current().present(alert, [](int) {});
    return quit;
}

void AppController::listenForAppleEvents()
{
    ZVTrace("-> KZR handles apple events");
    mReceiver = std::make_unique<AppleEventReceiver>(QString::fromLatin1(zerva::kManagerBundleIdentifier));
    if (!mReceiver->listen())
        ZVLog("Apple events cannot be received: %s", mReceiver->errorString().toUtf8().constData());
    connect(mReceiver.get(), &AppleEventReceiver::eventReceived, this, &AppController::handleEvent);
}

PrefsController* AppController::mPrefsController()
{
    if (!mPrefs) {
        mPrefs = std::make_unique<PrefsController>(mBundlePath);
        mPrefs->setInstallation(installation());
    }
    return mPrefs.get();
}

void AppController::initializePrefsOnFirstRun()
{
    const auto done = userDefaults().valuePlist("DidInitializePrefs");
    if (done && platform::plistBoolValue(done.get(), false))
        return;
    mPrefsController()->setStartAtLogin(true);
    mPrefsController()->setEnableLogs(false);
    // Written last, so that a run that ends before this point sets both preferences again at the
    // next start.
    userDefaults().setValuePlist("DidInitializePrefs", platform::plistNewBool(true).get());
}

// Without the bundled file the field becomes null, and registeredDefault() then answers null for
// every key.
void AppController::registerDefaults()
{
    const auto path = platform::pathForResource(mBundlePath.toStdString(), "defaults", "plist");
    mRegisteredDefaults = path ? platform::PreferenceDomain::atFile(kDomain, *path).readPlist() : platform::PlistPtr();
}

plist_t AppController::registeredDefault(const std::string& key) const
{
    if (!mRegisteredDefaults)
        return nullptr;
    return platform::plistDictItem(mRegisteredDefaults.get(), key);
}

void AppController::applicationDidFinishLaunching()
{
    if (ZVProcessIsRunning(zerva::kStatusItemExecutableName)) {
        ZVTrace("-> Status item was already launched");
    } else {
        ZVTrace("-> Status item launched");
        const auto statusItem = platform::pathForAuxiliaryExecutable(mBundlePath.toStdString(), zerva::kStatusItemBundleName);
        // A status item that is missing or fails to launch only leaves a trace line; the window
        // and the device list still start.
        if (!statusItem || !mLaunchStatusItem(*statusItem))
            ZVTrace("Couldn't launch Status Item when starting KZR.");
    }
    start();
    raiseMainWindow();
}

void AppController::start()
{
    mMainWindow->mainWindow()->show();
    mDeviceList->start();
}

void AppController::showPrefsPanel()
{
    mPrefsController()->showWindow();
}

void AppController::raiseMainWindow()
{
    QMainWindow* window = mMainWindow->mainWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

// Ids are tried over the whole list before serials, so an id match wins even over an earlier
// entry: with key "7", a second controller whose id is "7" is chosen before a first one whose
// serial is "7".
DeviceController* AppController::controllerForDeviceWithIdOrSerial(const QString& key) const
{
    const QList<DeviceController*> published = mDeviceList->availableDevices();
    for (DeviceController* controller : published) {
        if (controller->deviceId() == key)
            return controller;
    }
    for (DeviceController* controller : published) {
        if (controller->mDevice() && controller->mDevice()->serial() == key)
            return controller;
    }
    return nullptr;
}

void AppController::handleEvent(const platform::AppleEvent& event)
{
    ZVTrace("-> KZR caught Apple event");
    mAe = QStringLiteral("capté : %1").arg(describeAppleEvent(event));
    emit aeChanged();
    if (event.eventClass == "aevt" && event.eventId == "rapp") {
        raiseMainWindow();
        return;
    }
    if (event.eventClass != "KZRc" || event.eventId != "Mgui")
        return;
    raiseMainWindow();
    QString key;
    std::int32_t tabIndex = 0;
    // The type is tested before std::get, which would throw on another one. A missing or mistyped
    // parameter leaves the default: an empty key here, tab 0 below.
    if (const auto found = event.parameters.find("XRsn"); found != event.parameters.end() && std::holds_alternative<std::string>(found->second))
        key = QString::fromStdString(std::get<std::string>(found->second));
    if (const auto found = event.parameters.find("tabi"); found != event.parameters.end() && std::holds_alternative<std::int32_t>(found->second))
        tabIndex = std::get<std::int32_t>(found->second);
    DeviceController* controller = controllerForDeviceWithIdOrSerial(key);
    ZVTrace("    -> Apple event Serial : %s", key.toUtf8().constData());
    if (controller) {
        ZVTrace("    -> Show specific panel right now");
        mDeviceList->selectDevice(controller);
        mMainWindow->selectTabViewAtIndex(tabIndex);
        return;
    }
    ZVTrace("    -> Store serial for later panel selection");
    // Only the latest request is kept: a second event before the device appears overwrites the key
    // and tab of the first.
    mTempSerial = key;
    mTempTabIndex = tabIndex;
    waitForDevice();
}

void AppController::waitForDevice()
{
    // One connection is enough, since deviceListChanged() reads the stored key at each call; a
    // second one would run it twice per change.
    if (mDeviceListObservation)
        return;
    mDeviceListObservation = connect(mDeviceList.get(), &DeviceArrayController::availableDevicesChanged, this, &AppController::deviceListChanged);
}

void AppController::deviceListChanged()
{
    DeviceController* controller = controllerForDeviceWithIdOrSerial(mTempSerial);
    // The wait goes on through list changes until the controller is listed and has its device
    // object. The stored tab, say 2, is then selected below and once more by shownDeviceChanged().
    if (!controller || !controller->mDevice())
        return;
    // Connected before selectDevice(), so that a change of the shown device during that call is
    // not missed.
    mShownDeviceObservation = connect(mMainWindow.get(), &MainWindowController::mDeviceControllerChanged, this, &AppController::shownDeviceChanged);
    disconnect(mDeviceListObservation);
    mDeviceListObservation = {};
    mDeviceList->selectDevice(controller);
    mMainWindow->selectTabViewAtIndex(mTempTabIndex);
}

// Disconnects itself before selecting the tab again, so that later changes of the shown device no
// longer bring back the stored tab.
void AppController::shownDeviceChanged()
{
    disconnect(mShownDeviceObservation);
    mShownDeviceObservation = {};
    mMainWindow->selectTabViewAtIndex(mTempTabIndex);
}
