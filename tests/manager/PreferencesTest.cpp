// The preferences window: version line, start at login, logs, force unmount and removal.

#include "RecordingAlertPresenter.h"
#include "ZVMacUtilities/ZVLoginItems.h"
#include "manager/PrefsController.h"
#include "manager/installation/KZRInstallationApp.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/qt/FileChangeWatcher.h"
#include "dispatcher/DispatcherRoot.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Exercises the preferences window through PrefsController and through widgets found by their
// object names. Force unmount is kept in the current user's store and the logs switch in the store
// for all users, so tests compare the controller's answer with what is really stored. The logs
// switch is written by the service, and a derived fixture adds that service where a test needs it.
// Quitting is replaced by counters and alerts are recorded, so a removal can run to its end inside
// the test process.
std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }

class PreferencesTest : public testing::Test {
protected:
    // Both quit actions are replaced before a test body runs, so a removal cannot end the test
    // process. GoogleTest builds a new fixture for each test, so the counters start at 0.
    PreferencesTest()
    {
        prefs.setQuitAction([this] { ++quits; });
        prefs.setStatusItemQuitAction([this] { ++statusItemQuits; });
    }

    PrefsController prefs { QString::fromStdString(builtBundle()) };
    // Becomes the current presenter when constructed. No answers are scripted in these tests, so
    // each alert is answered at once with button 0.
    RecordingAlertPresenter alerts;
    int quits = 0;
    int statusItemQuits = 0;
};

TEST_F(PreferencesTest, ShowsTheVersionLine)
{
    EXPECT_TRUE(prefs.versionLine().startsWith(QStringLiteral("Zerva Drivestead version ")));
    EXPECT_EQ(prefs.window()->findChild<QLabel*>(QStringLiteral("mVersionField"))->text(), prefs.versionLine());
}

TEST_F(PreferencesTest, StartAtLoginOnAndOffRemovesTheEntryNamedKZRStatusItem)
{
    prefs.setStartAtLogin(true);
    EXPECT_TRUE(prefs.startAtLogin());
    // Compares the whole list, so a second entry or another name would fail as well.
    EXPECT_EQ(ZVLoginItems(), std::vector<std::string> { "KZRStatusItem" });
    // An entry of that name pointing elsewhere goes too.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(Sandbox::current().folder() + "/elsewhere/KZRStatusItem.app", true, false));
    // Two entries of the same name exist by now, the bundle's own and the one elsewhere. Switching
    // off must match by name and remove both, or the list would not be empty.
    prefs.setStartAtLogin(false);
    EXPECT_FALSE(prefs.startAtLogin());
    EXPECT_TRUE(ZVLoginItems().empty());
}

TEST_F(PreferencesTest, LogsReadBackFromTheStoreWithTheServiceAbsent)
{
    EXPECT_FALSE(prefs.enableLogs());
    prefs.setEnableLogs(true);  // nobody stores it
    EXPECT_FALSE(prefs.enableLogs());
    // Writes the value straight into the store, taking the service's part. The getter must then
    // read it from there and not from what the setter was last given.
    ASSERT_TRUE(platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Any).setValuePlist("KZREnableLogs", platform::plistNewBool(true).get()));
    EXPECT_TRUE(prefs.enableLogs());
    EXPECT_TRUE(prefs.window()->findChild<QCheckBox*>(QStringLiteral("enableLogsBox")) != nullptr);
}

// The logs switch against the device service, which stores what it is sent.
class LogsSwitchTest : public PreferencesTest {
protected:
    // The dispatcher root is destroyed while the service is still running, and the service is
    // stopped after it. The controller outlives both, since fixture members are destroyed only
    // after TearDown.
    void TearDown() override
    {
        DispatcherRoot::destroy();
        service.reset();
    }

    QCheckBox* box() const { return prefs.window()->findChild<QCheckBox*>(QStringLiteral("enableLogsBox")); }
    // The window's watcher of the all-users store, whose changes it reads before the test's own spies.
    FileChangeWatcher* allUsersStoreWatcher()
    {
        const QString path = QString::fromStdString(platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Any).filePath());
        // Searches all descendants and compares paths, so a watcher on another file is not
        // mistaken for this one.
        for (FileChangeWatcher* watcher : prefs.findChildren<FileChangeWatcher*>())
            if (watcher->filePath() == path)
                return watcher;
        return nullptr;
    }
    // Tells three states apart: stored on, stored off and nothing stored. A comparison with true
    // is therefore false in both of the latter cases.
    static std::optional<bool> stored()
    {
        const auto value = platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Any).valuePlist("KZREnableLogs");
        return value ? std::optional<bool>(platform::plistBoolValue(value.get(), false)) : std::nullopt;
    }

    // Optional, so that a test can run with no service at all by leaving it empty.
    std::optional<ServiceProcess> service;
};

TEST_F(LogsSwitchTest, ShowsOnOnceTheServiceStoredItWithoutFlippingBackAndFollowsTheStore)
{
    service.emplace(ServiceProcess::writeScenario({}));
    ASSERT_TRUE(service->start()) << service->log();
    // The waits after the click add up to 30 seconds at most, so the one-minute answer time cannot
    // run out and put the switch back by itself.
    prefs.setServiceAnswerTime(std::chrono::minutes(1));  // only the store may settle the switch
    QSignalSpy toggles(box(), &QCheckBox::toggled);

    // The spy connects after the window did, and Qt calls slots in the order of connection. Once
    // the spy has counted a change, the window has already handled it.
    QSignalSpy storeSeen(allUsersStoreWatcher(), &FileChangeWatcher::changed);
    box()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return stored() == true; }, 10000)) << service->log();
    // The window has read what the service stored before anyone else writes the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storeSeen.count() > 0; }, 10000));
    EXPECT_TRUE(box()->isChecked());
    // The click itself is the one toggle. A switch that went back and then on again would end up
    // checked too, but with a count of 3.
    ASSERT_EQ(toggles.count(), 1) << "the switch went back before the service stored it";
    EXPECT_TRUE(toggles.at(0).at(0).toBool());

    // Someone else changes the store while the window is open: the switch follows.
    ASSERT_TRUE(platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Any)
                    .setValuePlist("KZREnableLogs", platform::plistNewBool(false).get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box()->isChecked(); }, 10000));
}

TEST_F(LogsSwitchTest, WithoutServiceFallsBackToTheStoredValue)
{
    prefs.setServiceAnswerTime(std::chrono::milliseconds(200));
    // The click checks the box at once. After 200 milliseconds without an answer it returns to the
    // stored value, and as nothing is stored, that is off.
    box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box()->isChecked(); }, 10000));
    // Nothing at all was written, not even false: the window leaves storing to the service.
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(PreferencesTest, ForceUnmountFallsBackToTheRegisteredDefault)
{
    EXPECT_FALSE(prefs.autoForceUnmount());
    prefs.setAutoForceUnmount(true);
    EXPECT_TRUE(prefs.autoForceUnmount());
    // Reads the current user's store directly, so the test shows that the setter saved the value
    // and did not just remember it.
    const auto stored = platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Current).valuePlist("autoForceUnmount");
    EXPECT_TRUE(platform::plistBoolValue(stored.get(), false));
}

TEST_F(PreferencesTest, AFailedRemovalShowsTheFailureAndKeepsTheLoginItem)
{
    KZRInstallationApp installation(builtBundle());
    // The controller gets a pointer to a local object, which has to stay alive through the removal
    // below.
    prefs.setInstallation(&installation);
    prefs.setStartAtLogin(true);
    prefs.clickUninstall();  // nothing is installed: the tool's "uninstall" fails
    // The removal has finished when clickUninstall() returns, because the recorder answers without
    // waiting. The alert and the counters can therefore be read straight away.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Some components of Zerva Drivestead couln't be removed from your system");
    EXPECT_EQ(alerts.alerts[0].informativeText, "See the log file for more information.");
    EXPECT_TRUE(prefs.startAtLogin());
    // Both programs quit after a failed removal too, and each is asked exactly once.
    EXPECT_EQ(statusItemQuits, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(PreferencesTest, ASuccessfulRemovalShowsItAndRemovesTheLoginItem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the components to root";
    // Installs the components for real first, so that the removal has something to remove. The
    // tool prints "1" when it succeeds.
    ASSERT_EQ(platform::runTool(builtBundle() + "/Contents/Resources/Installation/zerva_kz_installer", { "install" }).output, "1");
    KZRInstallationApp installation(builtBundle());
    prefs.setInstallation(&installation);
    prefs.setStartAtLogin(true);
    prefs.clickUninstall();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "All components of Zerva Drivestead were removed from your system.");
    EXPECT_EQ(alerts.alerts[0].informativeText, "If you ever need to reinstall it, just restart this application.");
    // Unlike after a failure, the login item goes too, although the test switched it on just
    // before the removal.
    EXPECT_FALSE(prefs.startAtLogin());
    EXPECT_FALSE(fs::exists(platform::systemPath("/usr/lib/libjmUsbScsi.dylib")));
    EXPECT_EQ(statusItemQuits, 1);
    EXPECT_EQ(quits, 1);
}

}  // namespace
