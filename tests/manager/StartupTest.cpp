// The manager's start-up: trace switch, launcher path, first run, 'KZRc'/'Mgui' and the status item.

#include "ManagerFixture.h"

#include "platform/AppleEvents.h"
#include "platform/qt/AppleEventReceiver.h"
#include "manager/ManagerHandover.h"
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
#include <limits>
#include <map>

namespace {

std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }
std::string statusItemInBundle() { return builtBundle() + "/Contents/MacOS/KZRStatusItem.app"; }

// The same application id is used with two user scopes. Tests must pick the right one: the log
// switch is stored for any user, the first-run mark for the current user.
platform::PreferenceDomain anyUserDomain() { return { "com.zerva.drivestead", platform::PreferenceUser::Any }; }
platform::PreferenceDomain userDefaults() { return { "com.zerva.drivestead", platform::PreferenceUser::Current }; }

// A failed ASSERT returns from this helper alone, so the calling test records the failure but
// carries on.
void setBool(platform::PreferenceDomain domain, const std::string& key, bool value)
{
    ASSERT_TRUE(domain.setValuePlist(key, platform::plistNewBool(value).get()));
}

// How many connections a signal of object has (QObject::receivers, reached from a subclass).
struct ReceiverCount : QObject {
    // QObject::receivers is protected. Naming it through the subclass passes the access check,
    // while the resulting pointer still has QObject's member type and so works on an object of
    // another class. The signal must be given in the form SIGNAL() produces.
    static int of(const QObject* object, const char* signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

class StartupTest : public ManagerFixture {
protected:
    // The application controller of the built bundle, started up with the components taken as
    // in place; the status item launch is recorded, never carried out.
    AppController::Startup startUp()
    {
        // Each call makes a new controller, and all the replacements are put in place before its
        // startUp() runs, so start-up already works with them.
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
        // The tab is cast to a 32-bit integer so that the event value holds an integer; a text
        // value under the same key is treated differently, as the table of bad parameters shows.
        app->handleEvent({ "KZRc", "Mgui", { { "XRsn", key }, { "tabi", std::int32_t(tab) } } });
    }

    std::vector<std::string> launchedStatusItems;
};

// An empty stored value means the key is not written at all, which is a different case from a
// stored false.
struct TraceCase {
    const char* name;
    std::optional<bool> stored;
    bool traced;
};

// GoogleTest finds this function by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const TraceCase& row, std::ostream* out) { *out << row.name; }

class TraceSwitchTest : public StartupTest, public testing::WithParamInterface<TraceCase> {};

TEST_P(TraceSwitchTest, FollowsTheAnyUserPreference)
{
    // The switch starts opposite to the expected result, so a start-up that left it alone would
    // fail. In the "false" row tracing is on beforehand and must end up off.
    ZVEnableTrace(!GetParam().traced);
    if (GetParam().stored)
        setBool(anyUserDomain(), "KZREnableLogs", *GetParam().stored);
    // Marks the first run as done; otherwise start-up would also switch the logs off and disturb
    // the value under test.
    setBool(userDefaults(), "DidInitializePrefs", true);
    startUp();
    EXPECT_EQ(ZVIsTraceEnabled(), GetParam().traced);
    // The trace switch belongs to no controller object, so it is put back for the tests that
    // follow.
    ZVEnableTrace(false);
}

// The lambda turns each row's name into part of the test name, so names must be unique and made of
// letters, digits or underscores.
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

// The first start must create the login item, set the mark and turn the logs off; a second start
// with the mark present must do none of this.
TEST_F(StartupTest, FirstRunMakesTheLoginItemAndSwitchesLogsOffOnce)
{
    // The service has to run before start-up, since it is the one that stores the changed log
    // preference.
    startService({});
    setBool(anyUserDomain(), "KZREnableLogs", true);
    ASSERT_EQ(startUp().outcome, AppController::Startup::Outcome::Ready);
    EXPECT_TRUE(ZVItemIsOpenedAtLogin(statusItemInBundle()));
    EXPECT_TRUE(platform::plistBoolValue(userDefaults().valuePlist("DidInitializePrefs").get(), false));
    // The service stores "0" it received as a root-level command (empty receiver and reply-to).
    EXPECT_TRUE(QTest::qWaitFor([] {
        // An absent key does not count as switched off, and a value that is no boolean reads as
        // true, so the wait goes on until a real false is stored or 15 seconds pass.
        const auto value = anyUserDomain().valuePlist("KZREnableLogs");
        return value && !platform::plistBoolValue(value.get(), true);
    }, 15000)) << service->log();
    ZVEnableTrace(false);

    // Second run: neither the login item nor the logs switch.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(statusItemInBundle(), false, false));
    // With the login item removed and the logs on again, either step being repeated would show.
    // The mark from the first start is still stored.
    setBool(anyUserDomain(), "KZREnableLogs", true);
    // Dropping the controller and then the dispatcher root imitates a restart within one process;
    // startUp() builds a new controller.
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
    // The fallback is false, so a true result can come only from the registered default itself.
    EXPECT_TRUE(platform::plistBoolValue(app->registeredDefault("OpenKZROnNewDevice"), false));
}

TEST_F(StartupTest, ThePreferencesItemShowsThePreferencesWindow)
{
    setBool(userDefaults(), "DidInitializePrefs", true);
    startUp();
    // The lookup goes by Qt object name, so renaming the action breaks this test even if the menu
    // still works.
    auto* item = window()->mainWindow()->findChild<QAction*>(QStringLiteral("preferencesAction"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(app->mPrefsController()->window()->isVisible());
}

// Starts with drives "81" and "82" already published, so a request for either can be met at once,
// while any other id has to wait.
class MguiTest : public StartupTest {
protected:
    void SetUp() override
    {
        setBool(userDefaults(), "DidInitializePrefs", true);
        auto second = drive(service::DriveFamily::Standard, "82", 5);
        // A serial that differs from the device id lets a test tell a match by serial from a match
        // by id.
        second.serial = "SERIAL-82";
        startService({ drive(service::DriveFamily::Standard, "81", 4), second });
        startUp();
        app->applicationDidFinishLaunching();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // both drives being there.
        ASSERT_TRUE(waitForPublished(2));
    }

    // Gives an empty string when no device is shown, so comparisons need no null check.
    QString shownDevice() const
    {
        return window()->mDeviceController() ? window()->mDeviceController()->deviceId() : QString();
    }

    // The new drive reaches the manager some time later; callers wait with waitForPublished()
    // before checking.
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
    // Drive "81" is shown at this point, so the match by serial has to change the selection to be
    // noticed.
    sendMgui("SERIAL-82", 0);
    EXPECT_EQ(shownDevice(), "82");
    EXPECT_TRUE(app->ae().startsWith(QStringLiteral("capté : ")));
}

TEST_F(MguiTest, TabsAtTheEndsOfTheIntegerRangeAndBadParametersChangeNothing)
{
    sendMgui("82", 1);
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    using Parameters = std::map<std::string, platform::AppleEventValue>;
    // The toolbar's five spaces are added to the tab number: kMax - 4 would give 2147483648, one
    // past the 32-bit range, while kMax - 5 gives exactly 2147483647. Neither is an existing tab,
    // so tab 1 stays.
    const struct {
        Parameters parameters;
        int shownTab;
    } cases[] = {
        { { { "XRsn", std::string("82") }, { "tabi", kMax } }, 1 },
        { { { "XRsn", std::string("82") }, { "tabi", kMax - 4 } }, 1 },  // plus the toolbar's five spaces
        { { { "XRsn", std::string("82") }, { "tabi", kMax - 5 } }, 1 },
        { { { "XRsn", std::string("82") }, { "tabi", kMin } }, 1 },
        { { { "XRsn", std::string("82") }, { "tabi", std::int32_t(-1) } }, 1 },
        { { { "XRsn", std::string("82") }, { "tabi", std::string("2147483647") } }, 0 },  // no integer: the first tab
        { { { "XRsn", std::int32_t(82) }, { "tabi", kMax } }, 1 },  // no text: no drive, kept for later
        { { { "tabi", kMax } }, 1 },
    };
    for (const auto& row : cases) {
        const platform::AppleEvent event { "KZRc", "Mgui", row.parameters };
        SCOPED_TRACE(describeAppleEvent(event).toStdString());
        app->handleEvent(event);
        EXPECT_EQ(shownDevice(), "82");
        EXPECT_EQ(window()->mTabView()->currentIndex(), row.shownTab);
        // Returns to drive "82" and tab 1, because the row with a text value leaves the first tab
        // shown and the next row expects 1 again.
        sendMgui("82", 1);
    }
    // A drive that is not there keeps the extreme tab for later; its arrival keeps the tab shown.
    sendMgui("93", kMax);
    attach("93", 9);
    ASSERT_TRUE(waitForPublished(3));
    // The waiting request is still honoured for the drive, and only its unusable tab is dropped.
    EXPECT_EQ(shownDevice(), "93");
    EXPECT_EQ(window()->mTabView()->currentIndex(), 1);
}

TEST(ManagerCommandLine, ReadsTheDriveAndATabWithin32Bits)
{
    // A bad or absent tab falls back to 0 and the request stands, but an empty or absent drive
    // gives no request at all. The smallest tab is written as -2147483647 - 1 because 2147483648
    // does not fit an int.
    const struct {
        std::vector<std::string> arguments;
        std::optional<int> tab;  // none: no request
        const char* reason;
    } cases[] = {
        { { "82", "2" }, 2, "a plain tab" },
        { { "82", "2147483647" }, 2147483647, "the largest tab" },
        { { "82", "-2147483648" }, -2147483647 - 1, "the smallest tab" },
        { { "82", "2147483648" }, 0, "one past the largest" },
        { { "82", "-2147483649" }, 0, "one past the smallest" },
        { { "82", "99999999999999999999999999" }, 0, "far past the largest" },
        { { "82", "3x" }, 0, "not only digits" },
        { { "82", "" }, 0, "an empty tab" },
        { { "82" }, 0, "no tab" },
        { { "" , "3" }, std::nullopt, "no drive" },
        { {}, std::nullopt, "nothing" },
    };
    for (const auto& row : cases) {
        // The strings must all be in place before pointers to them are taken, since growing the
        // vector would move them. The first entry fills the program name's place.
        std::vector<std::string> storage { "Zerva Drivestead" };
        storage.insert(storage.end(), row.arguments.begin(), row.arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        // As in main(), the array ends with a null pointer that the count leaves out, hence
        // storage.size() and not argv.size().
        argv.push_back(nullptr);
        const auto request = ManagerHandover::requestFromArguments(int(storage.size()), argv.data());
        // Must be fatal: once both sides agree, a present request guarantees that row.tab may be
        // dereferenced below.
        ASSERT_EQ(request.has_value(), row.tab.has_value()) << row.reason;
        if (request) {
            EXPECT_EQ(request->deviceIdOrSerial, row.arguments.at(0)) << row.reason;
            EXPECT_EQ(request->tabIndex, *row.tab) << row.reason;
        }
    }
}

TEST_F(MguiTest, WaitsForADriveThatAppearsLaterAndKeepsTheLastRequest)
{
    select("81");
    // Taken before any request is waiting, as the base for the comparison below.
    const int observers = ReceiverCount::of(app->mDeviceArrayController(), SIGNAL(availableDevicesChanged()));
    sendMgui("90", 2);
    sendMgui("91", 1);
    EXPECT_EQ(app->tempSerial(), "91");
    EXPECT_EQ(app->tempTabIndex(), 1);
    // Two requests in a row add one connection, not two: the second replaces the stored drive and
    // tab and shares the existing wait.
    EXPECT_EQ(ReceiverCount::of(app->mDeviceArrayController(), SIGNAL(availableDevicesChanged())), observers + 1);
    attach("90", 7);
    ASSERT_TRUE(waitForPublished(3));
    // Drive "90" has arrived, but its request was overwritten by the one for "91", so the
    // selection does not move.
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
    // A copy of the sleep program under the status item's file name gives a running process of
    // that name without starting the real item.
    std::filesystem::copy_file("/bin/sleep", fakeStatusItem);
    QProcess running;
    running.start(QString::fromStdString(fakeStatusItem), { QStringLiteral("60") });
    // The process must exist before the launch check, or the empty list below would prove nothing.
    ASSERT_TRUE(running.waitForStarted());
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(launchedStatusItems.empty());
    running.kill();
    // Waits until the process is really gone; after kill() alone it could still be found by the
    // next check.
    running.waitForFinished();

    // The same controller now launches the item, which shows that the running process was what
    // held it back before.
    app->applicationDidFinishLaunching();
    EXPECT_EQ(launchedStatusItems, std::vector<std::string> { statusItemInBundle() });
}

}  // namespace
