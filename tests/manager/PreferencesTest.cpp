// The preferences window: version line, start at login, logs, force unmount and removal.

#include "RecordingAlertPresenter.h"
#include "ZVMacUtilities/ZVLoginItems.h"
#include "manager/PrefsController.h"
#include "manager/installation/KZRInstallationApp.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }

class PreferencesTest : public testing::Test {
protected:
    PreferencesTest()
    {
        prefs.setQuitAction([this] { ++quits; });
        prefs.setStatusItemQuitAction([this] { ++statusItemQuits; });
    }

    PrefsController prefs { QString::fromStdString(builtBundle()) };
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
    EXPECT_EQ(ZVLoginItems(), std::vector<std::string> { "KZRStatusItem" });
    // An entry of that name pointing elsewhere goes too.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(Sandbox::current().folder() + "/elsewhere/KZRStatusItem.app", true, false));
    prefs.setStartAtLogin(false);
    EXPECT_FALSE(prefs.startAtLogin());
    EXPECT_TRUE(ZVLoginItems().empty());
}

TEST_F(PreferencesTest, LogsReadBackFromTheStoreWithTheServiceAbsent)
{
    EXPECT_FALSE(prefs.enableLogs());
    prefs.setEnableLogs(true);  // nobody stores it
    EXPECT_FALSE(prefs.enableLogs());
    ASSERT_TRUE(platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Any).setValuePlist("KZREnableLogs", platform::plistNewBool(true).get()));
    EXPECT_TRUE(prefs.enableLogs());
    EXPECT_TRUE(prefs.window()->findChild<QCheckBox*>(QStringLiteral("enableLogsBox")) != nullptr);
}

TEST_F(PreferencesTest, ForceUnmountFallsBackToTheRegisteredDefault)
{
    EXPECT_FALSE(prefs.autoForceUnmount());
    prefs.setAutoForceUnmount(true);
    EXPECT_TRUE(prefs.autoForceUnmount());
    const auto stored = platform::PreferenceDomain("com.zerva.drivestead", platform::PreferenceUser::Current).valuePlist("autoForceUnmount");
    EXPECT_TRUE(platform::plistBoolValue(stored.get(), false));
}

TEST_F(PreferencesTest, AFailedRemovalShowsTheFailureAndKeepsTheLoginItem)
{
    KZRInstallationApp installation(builtBundle());
    prefs.setInstallation(&installation);
    prefs.setStartAtLogin(true);
    prefs.clickUninstall();  // nothing is installed: the tool's "uninstall" fails
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Some components of Zerva Drivestead couln't be removed from your system");
    EXPECT_EQ(alerts.alerts[0].informativeText, "See the log file for more information.");
    EXPECT_TRUE(prefs.startAtLogin());
    EXPECT_EQ(statusItemQuits, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(PreferencesTest, ASuccessfulRemovalShowsItAndRemovesTheLoginItem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the components to root";
    ASSERT_EQ(platform::runTool(builtBundle() + "/Contents/Resources/Installation/zerva_kz_installer", { "install" }).output, "1");
    KZRInstallationApp installation(builtBundle());
    prefs.setInstallation(&installation);
    prefs.setStartAtLogin(true);
    prefs.clickUninstall();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "All components of Zerva Drivestead were removed from your system.");
    EXPECT_EQ(alerts.alerts[0].informativeText, "If you ever need to reinstall it, just restart this application.");
    EXPECT_FALSE(prefs.startAtLogin());
    EXPECT_FALSE(fs::exists(platform::systemPath("/usr/lib/libjmUsbScsi.dylib")));
    EXPECT_EQ(statusItemQuits, 1);
    EXPECT_EQ(quits, 1);
}

}  // namespace
