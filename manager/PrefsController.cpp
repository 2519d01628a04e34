/*
 * Connects the preferences form to the stores behind its switches and runs the removal of the
 * system. A click writes to a store or sends a request, and refreshSwitches then reads the values
 * back, so a box shows what was stored rather than what was clicked. The logs switch differs
 * because another process writes its value: mRequestedLogs overrides the stored value until a file
 * change confirms it or the timer runs out. Changes in the two watched preference files lead to
 * the same refresh.
 */
#include "PrefsController.h"

#include "AlertPresenter.h"
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVLoginItems.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherRoot.h"
#include "manager/installation/KZRInstallationApp.h"
#include "platform/ApplicationBundles.h"
#include "platform/PreferenceDomain.h"
#include "platform/ZervaApplications.h"
#include "platform/qt/FileChangeWatcher.h"
#include "ui_Preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

namespace {

constexpr const char* kDomain = "com.zerva.drivestead";

}  // namespace

PrefsController::PrefsController(QString bundlePath, QObject* parent)
    : QObject(parent)
    , mBundlePath(std::move(bundlePath))
    , mWindow(std::make_unique<QWidget>())
    , mUi(std::make_unique<Ui::Preferences>())
    , mQuit([] { QApplication::quit(); })
    , mQuitStatusItem([] { ZVQuitApplication(zerva::kStatusItemExecutableName); })
{
    mUi->setupUi(mWindow.get());
    mUi->mVersionField->setText(versionLine());
    refreshSwitches();
    watchStores();
    mServiceAnswerTimer.setSingleShot(true);
    // No confirmation came in time: dropping the request lets the box fall back to the stored
    // value.
    connect(&mServiceAnswerTimer, &QTimer::timeout, this, [this] {
        mRequestedLogs.reset();
        refreshSwitches();
    });
    // The boxes use clicked, which setChecked does not emit. With toggled, refreshSwitches would
    // trigger these handlers and write values back to the stores.
    connect(mUi->startAtLoginBox, &QCheckBox::clicked, this, [this](bool on) { setStartAtLogin(on); refreshSwitches(); });
    connect(mUi->enableLogsBox, &QCheckBox::clicked, this, &PrefsController::enableLogsClicked);
    connect(mUi->autoForceUnmountBox, &QCheckBox::clicked, this, [this](bool on) { setAutoForceUnmount(on); refreshSwitches(); });
    connect(mUi->uninstallButton, &QPushButton::clicked, this, &PrefsController::clickUninstall);
}

PrefsController::~PrefsController() = default;

void PrefsController::showWindow()
{
    refreshSwitches();
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void PrefsController::watchStores()
{
    // The logs flag lives in the any-user domain and autoForceUnmount in the current user's, so
    // both files need a watcher. The watchers are children of this object and go away with it.
    for (const platform::PreferenceUser user : { platform::PreferenceUser::Any, platform::PreferenceUser::Current }) {
        const QString path = QString::fromStdString(platform::PreferenceDomain(kDomain, user).filePath());
        connect(new FileChangeWatcher(path, this), &FileChangeWatcher::changed, this, &PrefsController::storeChanged);
    }
}

// The service stores the logs switch a moment after it was asked: until then the switch shows
// what the user asked for, not the old stored value.
void PrefsController::enableLogsClicked(bool on)
{
    mRequestedLogs = on;
    setEnableLogs(on);
    // Starting a running timer restarts it, so a second flip gets the full waiting time again.
    mServiceAnswerTimer.start(mServiceAnswerTime);
    refreshSwitches();
}

void PrefsController::storeChanged()
{
    // A change to another key in the files leaves the request pending. Example: the store holds
    // false and the user asks for true; the box stays on through unrelated changes, and the
    // request ends when enableLogs() reads true.
    if (mRequestedLogs && enableLogs() == *mRequestedLogs) {
        mRequestedLogs.reset();
        mServiceAnswerTimer.stop();
    }
    refreshSwitches();
}

void PrefsController::refreshSwitches()
{
    mUi->startAtLoginBox->setChecked(startAtLogin());
    mUi->enableLogsBox->setChecked(mRequestedLogs.value_or(enableLogs()));
    mUi->autoForceUnmountBox->setChecked(autoForceUnmount());
}

QString PrefsController::versionLine() const
{
    const std::string bundle = mBundlePath.toStdString();
    const auto info = [&](const char* key) { return QString::fromStdString(platform::bundleInfoString(bundle, key).value_or("")); };
    return tr("%1 version %2 (%3)").arg(info("CFBundleExecutable"), info("CFBundleShortVersionString"), info("CFBundleVersion"))
        + QStringLiteral("\n") + tr("Copyright Zerva. All rights reserved.");
}

QString PrefsController::statusItemPath() const
{
    // When the bundle lookup finds nothing, the conventional path inside the bundle is used, so
    // the login item calls still get a full path.
    return QString::fromStdString(platform::pathForAuxiliaryExecutable(mBundlePath.toStdString(), zerva::kStatusItemBundleName)
                                      .value_or(mBundlePath.toStdString() + "/Contents/MacOS/" + zerva::kStatusItemBundleName));
}

bool PrefsController::startAtLogin() const
{
    return ZVItemIsOpenedAtLogin(statusItemPath().toStdString());
}

void PrefsController::setStartAtLogin(bool on)
{
    ZVSetItemIsOpenedAtLogin(statusItemPath().toStdString(), on, false);
}

bool PrefsController::enableLogs() const
{
    const auto value = platform::PreferenceDomain(kDomain, platform::PreferenceUser::Any).valuePlist("KZREnableLogs");
    if (!value) {
        ZVTrace("No preferences is set for KZREnableLogs");
        return false;
    }
    return platform::plistBoolValue(value.get(), false);
}

void PrefsController::setEnableLogs(bool on)
{
    // The flag travels as the text "1" or "0"; nothing is written here, so enableLogs() can still
    // return the old value right after this call.
    DispatcherRoot::getInstance()->sendMessageToService("", "", "Command_EnableLogs", { on ? "1" : "0" });
}

bool PrefsController::autoForceUnmount() const
{
    // Lookup order: the user's own value, then the defaults.plist in the bundle, then false. A
    // stored false therefore wins over a default of true.
    const auto value = platform::PreferenceDomain(kDomain, platform::PreferenceUser::Current).valuePlist("autoForceUnmount");
    if (value)
        return platform::plistBoolValue(value.get(), false);
    const auto registered = platform::pathForResource(mBundlePath.toStdString(), "defaults", "plist");
    if (!registered)
        return false;
    return platform::plistBoolValue(platform::PreferenceDomain::atFile(kDomain, *registered).valuePlist("autoForceUnmount").get(), false);
}

void PrefsController::setAutoForceUnmount(bool on)
{
    platform::PreferenceDomain(kDomain, platform::PreferenceUser::Current).setValuePlist("autoForceUnmount", platform::plistNewBool(on).get());
}

void PrefsController::clickUninstall()
{
    // Without an installation object nothing is removed, and this counts as a failure in the
    // alert.
    const bool removed = mInstallation && mInstallation->performUninstallation();
    AlertRequest alert;
    if (removed) {
        alert.messageText = tr("All components of Zerva Drivestead were removed from your system.");
        alert.informativeText = tr("If you ever need to reinstall it, just restart this application.");
    } else {
        alert.messageText = tr("Some components of Zerva Drivestead couln't be removed from your system");
        alert.informativeText = tr("See the log file for more information.");
    }
    // The closing steps run in the alert's callback, not after present. The login item is taken
    // away only after a successful removal, while the status item and then the manager are told to
    // quit in both cases.
    AlertPresenter::current().present(alert, [this, removed](int) {
        if (removed)
            setStartAtLogin(false);
        ZVTrace("Close status item");
        mQuitStatusItem();
        mQuit();
    });
}
