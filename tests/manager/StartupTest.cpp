// The manager's start-up: trace switch, launcher path, first run, 'KZRc'/'Mgui' and the status item.

#include "ManagerFixture.h"

#include "platform/AppleEvents.h"
#include "dispatcher/DispatcherRoot.h"
#include "manager/ManagerDeviceList.h"
#include "manager/MainWindowController.h"
#include "platform/PreferenceDomain.h"
#include "manager/PrefsController.h"
#include "tests/support/Sandbox.h"
#include "service/ScenarioFile.h"
#include "service/TestControl.h"
#include "ZVMacUtilities/ZVLoginItems.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <QAction>
#include <QMainWindow>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

namespace {

std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }
std::string statusItemInBundle() { return builtBundle() + "/Contents/MacOS/KZRStatusItem.app"; }

platform::PreferenceDomain anyUserDomain() { return { "com.zerva.drivestead", platform::PreferenceUser::Any }; }
platform::PreferenceDomain userDefaults() { return { "com.zerva.drivestead", platform::PreferenceUser::Current }; }

void setBool(platform::PreferenceDomain domain, const std::string& key, bool value)
{
    ASSERT_TRUE(domain.setValuePlist(key, platform::plistNewBool(value).get()));
}

// How many connections a signal of object has (QObject::receivers, reached from a subclass).
struct ReceiverCount : QObject {
    static int of(const QObject* object, const char* signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

class StartupTest : public ManagerFixture {
protected:
    // The application controller of the built bundle, started up with the components taken as
    // in place; the status item launch is recorded, never carried out.
    AppController::Startup startUp()
    {
        app = std::make_unique<AppController>();
        app->mDeviceArrayController()->setPanelFactory(&everyPanel);
        app->mMainWindowController()->setQuitAction([this] { ++quitCalls; });
        app->setBundlePath(QString::fromStdString(builtBundle()));
        app->setChecksInstallation(false);
        app->setStatusItemLauncher([this](const std::string& path) {
            launchedStatusItems.push_back(path);
            return true;
        });
        return app->startUp();
    }

    void sendMgui(const std::string& key, int tab)
    {
        app->handleEvent({ "KZRc", "Mgui", { { "XRsn", key }, { "tabi", std::int32_t(tab) } } });
    }

    std::vector<std::string> launchedStatusItems;
};

struct TraceCase {
    const char* name;
    std::optional<bool> stored;
    bool traced;
};

void PrintTo(const TraceCase& row, std::ostream* out) { *out << row.name; }

class TraceSwitchTest : public StartupTest, public testing::WithParamInterface<TraceCase> {};

TEST_P(TraceSwitchTest, FollowsTheAnyUserPreference)
{
    ZVEnableTrace(!GetParam().traced);
    if (GetParam().stored)
        setBool(anyUserDomain(), "KZREnableLogs", *GetParam().stored);
    setBool(userDefaults(), "DidInitializePrefs", true);
    startUp();
    EXPECT_EQ(ZVIsTraceEnabled(), GetParam().traced);
    ZVEnableTrace(false);
}

INSTANTIATE_TEST_SUITE_P(Values, TraceSwitchTest,
    testing::Values(TraceCase { "absent", std::nullopt, false }, TraceCase { "false", false, false },
        TraceCase { "true", true, true }),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, WritesTheLauncherInsideItsBundleToBothDomains)
{
    startUp();
    const std::string launcher = builtBundle() + "/Contents/MacOS/zerva_ea_launcher";
    EXPECT_EQ(platform::plistStringValue(anyUserDomain().valuePlist("KZRLauncherPath").get()), launcher);
    EXPECT_EQ(platform::plistStringValue(userDefaults().valuePlist("KZRLauncherPath").get()), launcher);
}

TEST_F(StartupTest, FirstRunMakesTheLoginItemAndSwitchesLogsOffOnce)
{
    startService({});
    setBool(anyUserDomain(), "KZREnableLogs", true);
    ASSERT_EQ(startUp().outcome, AppController::Startup::Outcome::Ready);
    EXPECT_TRUE(ZVItemIsOpenedAtLogin(statusItemInBundle()));
    EXPECT_TRUE(platform::plistBoolValue(userDefaults().valuePlist("DidInitializePrefs").get(), false));
    // The service stores "0" it received as a root-level command (empty receiver and reply-to).
    EXPECT_TRUE(QTest::qWaitFor([] {
        const auto value = anyUserDomain().valuePlist("KZREnableLogs");
        return value && !platform::plistBoolValue(value.get(), true);
    }, 15000)) << service->log();
    ZVEnableTrace(false);

    // Second run: neither the login item nor the logs switch.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(statusItemInBundle(), false, false));
    setBool(anyUserDomain(), "KZREnableLogs", true);
    app.reset();
    DispatcherRoot::destroy();
    startUp();
    EXPECT_FALSE(ZVItemIsOpenedAtLogin(statusItemInBundle()));
    EXPECT_TRUE(app->mPrefsController()->enableLogs());
    ZVEnableTrace(false);
}

TEST_F(StartupTest, RegistersTheBundlesDefaults)
{
    setBool(userDefaults(), "DidInitializePrefs", true);
    startUp();
    ASSERT_NE(app->registeredDefault("OpenKZROnNewDevice"), nullptr);
    EXPECT_TRUE(platform::plistBoolValue(app->registeredDefault("OpenKZROnNewDevice"), false));
}

TEST_F(StartupTest, ThePreferencesItemShowsThePreferencesWindow)
{
    setBool(userDefaults(), "DidInitializePrefs", true);
    startUp();
    auto* item = window()->mainWindow()->findChild<QAction*>(QStringLiteral("preferencesAction"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(app->mPrefsController()->window()->isVisible());
}

class MguiTest : public StartupTest {
protected:
    void SetUp() override
    {
        setBool(userDefaults(), "DidInitializePrefs", true);
        auto second = drive(service::DriveFamily::Standard, "82", 5);
        second.serial = "SERIAL-82";
        startService({ drive(service::DriveFamily::Standard, "81", 4), second });
        startUp();
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitForPublished(2));
    }

    QString shownDevice() const
    {
        return window()->mDeviceController() ? window()->mDeviceController()->deviceId() : QString();
    }

    void attach(const std::string& deviceId, int disk)
    {
        service->control(service::kControlAttachDrive, { service::ScenarioFile::driveToXml(drive(service::DriveFamily::Standard, deviceId, disk)) });
    }
};

TEST_F(MguiTest, SelectsTheDriveByDeviceIdOrSerialAndTheTab)
{
    sendMgui("82", 1);
    EXPECT_EQ(shownDevice(), "82");
    EXPECT_EQ(window()->mTabView()->currentIndex(), 1);
    sendMgui("81", 0);
    EXPECT_EQ(shownDevice(), "81");
    sendMgui("SERIAL-82", 0);
    EXPECT_EQ(shownDevice(), "82");
    EXPECT_TRUE(app->ae().startsWith(QStringLiteral("capté : ")));
}

TEST_F(MguiTest, WaitsForADriveThatAppearsLaterAndKeepsTheLastRequest)
{
    select("81");
    const int observers = ReceiverCount::of(app->mDeviceArrayController(), SIGNAL(availableDevicesChanged()));
    sendMgui("90", 2);
    sendMgui("91", 1);
    EXPECT_EQ(app->tempSerial(), "91");
    EXPECT_EQ(app->tempTabIndex(), 1);
    EXPECT_EQ(ReceiverCount::of(app->mDeviceArrayController(), SIGNAL(availableDevicesChanged())), observers + 1);
    attach("90", 7);
    ASSERT_TRUE(waitForPublished(3));
    EXPECT_EQ(shownDevice(), "81");
    attach("91", 8);
    ASSERT_TRUE(waitForPublished(4));
    EXPECT_EQ(shownDevice(), "91");
    EXPECT_EQ(window()->mTabView()->currentIndex(), 1);
}

TEST_F(StartupTest, StartsNoSecondStatusItem)
{
    setBool(userDefaults(), "DidInitializePrefs", true);
    startService({});
    startUp();
    const std::string fakeStatusItem = Sandbox::current().folder() + "/KZRStatusItem";
    std::filesystem::copy_file("/bin/sleep", fakeStatusItem);
    QProcess running;
    running.start(QString::fromStdString(fakeStatusItem), { QStringLiteral("60") });
    ASSERT_TRUE(running.waitForStarted());
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(launchedStatusItems.empty());
    running.kill();
    running.waitForFinished();

    app->applicationDidFinishLaunching();
    EXPECT_EQ(launchedStatusItems, std::vector<std::string> { statusItemInBundle() });
}

}  // namespace
