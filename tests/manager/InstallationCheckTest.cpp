// The installation check, the installation through pkexec and the removal, against a private
// system root with stand-ins of pkexec, kextstat, kextload, kextunload and launchctl.

#include "ManagerFixture.h"

#include "RecordingAlertPresenter.h"
#include "installer/KZRBundleVersion.h"
#include "manager/MainWindowController.h"
#include "manager/installation/AdministratorRights.h"
#include "manager/installation/InstallationViewController.h"
#include "manager/installation/KZRInstallationApp.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "tests/standins/admintools/AdminToolsStandIn.h"
#include "tests/support/Sandbox.h"

#include <QMainWindow>
#include <QProcess>
#include <QWidget>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The application bundle in the build folder, not under the sandbox's system root. Tests read it
// or run tools from it, while whatever they install lands under rooted() paths.
std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }
std::string rooted(const std::string& fixedPath) { return platform::systemPath(fixedPath); }
std::string calls()
{
    std::string text;
    for (const std::string& line : admintools_standin::calls(platform::systemRoot()))
        text += line + "\n";
    return text;
}

// Sets the text under key of the property list at path to value.
void setPlistText(const std::string& path, const std::string& key, const std::string& value)
{
    // Works on the raw text, so the key has to be present and its value has to be a string
    // element. The search for the value starts at the key, which skips the string elements of
    // earlier keys.
    std::string text = testing_support::readFile(path);
    const auto at = text.find("<key>" + key + "</key>");
    // The 8 is the length of "<string>", so from points at the first character of the value. In
    // "<string>1.2</string>" the replaced range is the three characters "1.2", and both tags stay.
    const auto from = text.find("<string>", at) + 8;
    text.replace(from, text.find("</string>", from) - from, value);
    testing_support::writeFile(path, text, 0644);
}

void setKextVersion(const std::string& kextPath, const std::string& version)
{
    setPlistText(rooted(kextPath) + "/Contents/Info.plist", "CFBundleVersion", version);
}

// Another copy of the manager in <root>/Applications, the built one's information with key set.
void installOtherCopy(const std::string& key, const std::string& version)
{
    // Only the information file is written, without an executable: the version checks in these
    // tests need no more than that. Starting from the built file keeps the other version key equal
    // to the built one, so a test changes exactly one of them.
    const std::string info = rooted("/Applications/Zerva Drivestead.app/Contents/Info.plist");
    testing_support::writeFile(info, testing_support::readFile(builtBundle() + "/Contents/Info.plist"));
    setPlistText(info, key, version);
}

// A process of this sandbox run from <name>.app/Contents/MacOS/<name> (a copy of sleep), ended
// when the result goes.
std::unique_ptr<QProcess, void (*)(QProcess*)> runFromApplication(const std::string& name)
{
    // The program's path carries the application's name, and that is what lets a plain sleep pass
    // for the updater or the downgrader. The caller has to keep the result in a variable: a
    // discarded result kills the process at once.
    const std::string program = Sandbox::current().folder() + "/" + name + ".app/Contents/MacOS/" + name;
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    // Kills and then waits, so the process has really ended before the QProcess is deleted and
    // before the next step of a test looks at what is running.
    std::unique_ptr<QProcess, void (*)(QProcess*)> process(new QProcess, [](QProcess* running) {
        running->kill();
        running->waitForFinished();
        delete running;
    });
    // Sixty seconds outlast the checks made while it runs, and still end the process by itself
    // should the deleter not get to run.
    process->start(QString::fromStdString(program), { QStringLiteral("60") });
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

class InstallationTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown still runs, so it has to cope with
        // a fixture in which nothing was started.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give the components to root";
        ASSERT_TRUE(admintools_standin::install(platform::systemRoot()));
        fs::create_directories(rooted("/Applications"));
    }

    // Every component in place through the real installer tool, loaded, with the service running.
    void placeEverything()
    {
        // Started directly, without pkexec, as the test process is already root. The tool reports
        // success by printing exactly "1", hence the comparison of its output.
        const platform::ToolResult installed = platform::runTool(
            builtBundle() + "/Contents/Resources/Installation/zerva_kz_installer", { "install" });
        ASSERT_EQ(installed.output, "1");
        for (const char* kext : { "OxsemiDeviceType00", "Zerva_RemoteComms", "ZervaScsiType00", "jmPeripheralDevice" })
            platform::runTool(rooted("/sbin/kextload"), { rooted(std::string("/System/Library/Extensions/") + kext + ".kext") });
        platform::runTool(rooted("/bin/launchctl"), { "load", rooted("/Library/LaunchAgents/com.zerva.eventsactions.launcher.agent.plist") });
        fs::create_directories(rooted("/Library/Application Support/Zerva/Drivestead/.launch"));
        // No drives are needed: the running service with its port is enough for the check.
        startService({});
    }

    // The application controller of the built bundle, started up with its installation check.
    AppController::Startup startUpCheckingInstallation()
    {
        // The bundle path has to be set before startUp(), as the installation check works from it.
        // The controller is kept in the fixture, so window() works afterwards and TearDown
        // releases it.
        app = std::make_unique<AppController>();
        app->setBundlePath(QString::fromStdString(builtBundle()));
        return app->startUp();
    }

    // Checks and installs with the default rights mode. The two flags below are filled by
    // isCorrectlyInstalled() and start as false in each test, because the framework makes a new
    // fixture object for every one.
    KZRInstallationApp installation { builtBundle() };
    bool newer = false;
    bool updater = false;
};

// The installation window alone: needs no root.
class InstallationWindowTest : public testing::Test {
protected:
    KZRInstallationApp installation { builtBundle() };
};

TEST_F(InstallationTest, AllInPlaceAnswersYes)
{
    placeEverything();
    EXPECT_TRUE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_FALSE(newer);
    EXPECT_FALSE(updater);
}

TEST_F(InstallationTest, AComponentInAFolderOfAnotherUserIsNotInPlace)
{
    placeEverything();
    // The support folder passed to another user after the installation: it could replace the service.
    ASSERT_EQ(chown(rooted(kzr::kDrivesteadFolder).c_str(), 65534, 65534), 0);
    // All files are still there and only the owner of one folder changed, so the refusal comes
    // from ownership. It counts as an ordinary "not installed", without the newer flag.
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_FALSE(newer);
}

TEST_F(InstallationTest, MissingComponentsAnswerNoWithoutFlags)
{
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_FALSE(newer);
    EXPECT_FALSE(updater);
}

TEST_F(InstallationTest, ANewerOxfordExtensionSetsTheNewerFlagAndANewerScsiOneDoesNot)
{
    placeEverything();
    // The first check has to pass with this version in place. The refusal further down is then due
    // to the Oxsemi extension alone, although both changes are present by that time.
    setKextVersion("/System/Library/Extensions/ZervaScsiType00.kext", "1.2.14");
    EXPECT_TRUE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_FALSE(newer);
    setKextVersion("/System/Library/Extensions/OxsemiDeviceType00.kext", "1.28.14");
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_TRUE(newer);
}

TEST_F(InstallationTest, ANewerOtherCopySetsTheFlagBeforeAnyComponent)
{
    placeEverything();
    // 999.0 is above whatever version the build carries. With every component in place, only this
    // copy can turn the answer into no.
    installOtherCopy("CFBundleShortVersionString", "999.0");
    EXPECT_EQ(installation.checkDrivestead(), KZRInstallationApp::kNewerVersion);
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_TRUE(newer);
    EXPECT_FALSE(updater);
}

TEST_F(InstallationTest, TheDowngraderRunningSetsTheUpdaterFlag)
{
    placeEverything();
    // Held in a variable so the process lives until the end of the test. All components are in
    // place, so the running process is the only reason for the refusal.
    const auto downgrader = runFromApplication("ZervaFirmwareDowngrader");
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_TRUE(updater);
    EXPECT_FALSE(newer);
}

TEST_F(InstallationTest, StartUpQuitsWithTheAlertWhileTheUpdaterRuns)
{
    RecordingAlertPresenter alerts;
    // No components are placed here, yet the expected outcome is Quit and not Installing: a
    // running updater takes precedence over missing components.
    const auto updaterProcess = runFromApplication("ZervaFirmwareUpdater");
    const AppController::Startup startup = startUpCheckingInstallation();
    EXPECT_EQ(startup.outcome, AppController::Startup::Outcome::Quit);
    EXPECT_EQ(startup.exitStatus, AppController::kUpdaterRunningStatus);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "ZervaFirmwareUpdater is running");
    EXPECT_EQ(alerts.alerts[0].informativeText, "You cannot use ZervaFirmwareUpdater and Zerva Drivestead at the same time. "
                                                "Please quit ZervaFirmwareUpdater before running Zerva Drivestead.");
    // The controller and its main window exist even when the start up ends in Quit; the window is
    // just never shown.
    EXPECT_FALSE(window()->mainWindow()->isVisible());
}

TEST_F(InstallationTest, AServicePortThatNeverAppearsFailsTheInstallationWithTheAlert)
{
    RecordingAlertPresenter alerts;
    // No service is started in this test, so the port cannot appear. Three polls of 10 ms let the
    // wait give up after about 30 ms.
    installation.setServicePoll(3, std::chrono::milliseconds(10));
    int quits = 0;
    int restarts = 0;
    InstallationViewController window({}, &installation, QString::fromStdString(builtBundle()));
    // Counters take the place of the real actions, so the test process neither quits nor asks for
    // a restart, and the number of requests can be checked.
    window.setQuitAction([&] { ++quits; });
    window.setRestartAction([&] { ++restarts; });
    // Returns only when the whole installation has ended, so the results can be checked right
    // after it without running an event loop.
    window.clickOK();
    EXPECT_TRUE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));  // the tool's part went well
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Installation of Zerva Drivestead failed.");
    // A failure still leads to one quit, but not to a restart. The files already installed stay in
    // place, as the library above shows.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(restarts, 0);
}

TEST_F(InstallationWindowTest, DetailsTwiceRestoresTheSize)
{
    InstallationViewController window({ "/a", "/b" }, &installation, QString::fromStdString(builtBundle()));
    // Measured before the first click, since the details are expected to add exactly
    // kDetailsHeight and to take the same amount away again: h, h + kDetailsHeight, h.
    const int height = window.installationWindow()->height();
    window.clickDetails(true);
    EXPECT_EQ(window.installationWindow()->height(), height + InstallationViewController::kDetailsHeight);
    window.clickDetails(false);
    EXPECT_EQ(window.installationWindow()->height(), height);
    EXPECT_TRUE(window.installationWindow()->windowTitle().startsWith("Zerva Drivestead - v"));
}

TEST_F(InstallationTest, InstallsThroughPkexecThenRemovesKeepingTheScsiExtensionForTheUpdater)
{
    // The test itself runs as root, so this mode is what makes the installation take the pkexec
    // path that an ordinary user would get.
    KZRInstallationApp throughPkexec(builtBundle(), AdministratorRights::Mode::AlwaysThroughPkexec);
    startService({});  // the port the loaded service would register
    ASSERT_TRUE(throughPkexec.performInstallation()) << calls();
    const std::string installer = builtBundle() + "/Contents/Resources/Installation/zerva_kz_installer";
    const std::string extensions = rooted("/System/Library/Extensions/");
    const std::string agent = rooted("/Library/LaunchAgents/com.zerva.eventsactions.launcher.agent.plist");
    // The service answered at once: its step loads nothing; then the agent and the extensions.
    EXPECT_EQ(admintools_standin::calls(platform::systemRoot()), (std::vector<std::string> {
        "pkexec " + installer + " install",
        "launchctl list",
        "launchctl load " + agent,
        "launchctl list",
        "pkexec " + rooted("/sbin/kextload") + " " + extensions + "OxsemiDeviceType00.kext",
        "kextload " + extensions + "OxsemiDeviceType00.kext",
        "pkexec " + rooted("/sbin/kextload") + " " + extensions + "Zerva_RemoteComms.kext",
        "kextload " + extensions + "Zerva_RemoteComms.kext",
        "pkexec " + rooted("/sbin/kextload") + " " + extensions + "ZervaScsiType00.kext",
        "kextload " + extensions + "ZervaScsiType00.kext",
        "pkexec " + rooted("/sbin/kextload") + " " + extensions + "jmPeripheralDevice.kext",
        "kextload " + extensions + "jmPeripheralDevice.kext",
    }));
    EXPECT_TRUE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
    // Asked through the other object, which shares nothing with throughPkexec but the system root,
    // so the answer rests on what was really installed and loaded.
    EXPECT_TRUE(installation.isCorrectlyInstalled(&newer, &updater));

    // An empty folder with the updater's name is enough to count as an installed updater, and that
    // is why the SCSI extension has to survive the removal.
    fs::create_directories(rooted("/Applications/ZervaFirmwareUpdater.app"));
    service.reset();
    EXPECT_TRUE(throughPkexec.performUninstallation());
    EXPECT_TRUE(fs::exists(rooted("/System/Library/Extensions/ZervaScsiType00.kext")));
    EXPECT_FALSE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
    // The record also holds the calls of the installation, but those say kextload, so they cannot
    // match. The searched text would be found both in a direct call and in one made through
    // pkexec.
    EXPECT_EQ(calls().find("kextunload " + extensions + "ZervaScsiType00.kext"), std::string::npos) << calls();
    EXPECT_NE(calls().find("kextunload " + extensions + "jmPeripheralDevice.kext"), std::string::npos) << calls();
    EXPECT_NE(calls().find("pkexec " + installer + " uninstall"), std::string::npos);
    // The empty launch folder is gone; the support folders stay, open as the install left them.
    EXPECT_FALSE(fs::exists(rooted("/Library/Application Support/Zerva/Drivestead/.launch")));
    for (const char* folder : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" }) {
        // 01777 is the sticky bit 01000 plus 0777: everyone may create entries in the folder,
        // while an entry can be removed only by its owner, the folder's owner or root.
        EXPECT_EQ(fs::status(rooted(folder)).permissions(), static_cast<fs::perms>(01777)) << folder;
    }
}

TEST_F(InstallationTest, ARefusedPasswordFailsTheInstallation)
{
    KZRInstallationApp throughPkexec(builtBundle(), AdministratorRights::Mode::AlwaysThroughPkexec);
    // Set before the installation starts, so the very first pkexec call is refused. The missing
    // library below shows that the installer tool did not do its work.
    admintools_standin::setPasswordRefused(platform::systemRoot(), true);
    EXPECT_FALSE(throughPkexec.performInstallation());
    EXPECT_FALSE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
}

TEST_F(InstallationTest, StartUpQuitsWithTheAlertBeforeAnyWindowWhenANewerCopyIsInstalled)
{
    RecordingAlertPresenter alerts;
    // Sets the other version key than the test of checkDrivestead() does, so both keys are
    // covered. Components are missing here as well, and the newer copy still decides the outcome.
    installOtherCopy("CFBundleVersion", "999.0");
    const AppController::Startup startup = startUpCheckingInstallation();
    EXPECT_EQ(startup.outcome, AppController::Startup::Outcome::Quit);
    EXPECT_EQ(startup.exitStatus, AppController::kNewerVersionStatus);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Newer version already installed");
    EXPECT_EQ(alerts.alerts[0].informativeText, "A newer version installed of Zerva Drivestead has been detected on your computer.");
    EXPECT_FALSE(window()->mainWindow()->isVisible());
    // The start up stops before the Apple event receiver is made, so an instance that is about to
    // quit does not listen for events.
    EXPECT_EQ(app->eventReceiver(), nullptr);
}

TEST_F(InstallationTest, StartUpShowsTheInstallationWindowWhenComponentsAreMissing)
{
    RecordingAlertPresenter alerts;
    // Missing components are no error at start up: no alert appears, and the controller stays
    // alive with the installation window, which offers to put them in place.
    EXPECT_EQ(startUpCheckingInstallation().outcome, AppController::Startup::Outcome::Installing);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    ASSERT_NE(app->mInstallationViewController(), nullptr);
    EXPECT_TRUE(app->mInstallationViewController()->installationWindow()->isVisible());
    // Nothing has been installed under the system root, so the window receives the full list of
    // what is missing.
    EXPECT_EQ(app->mInstallationViewController()->mFiles().size(), 9);
    EXPECT_FALSE(window()->mainWindow()->isVisible());
}

TEST_F(InstallationTest, ASuccessfulInstallationAsksForTheRestart)
{
    RecordingAlertPresenter alerts;
    startService({});
    int quits = 0;
    int restarts = 0;
    InstallationViewController window({}, &installation, QString::fromStdString(builtBundle()));
    window.setQuitAction([&] { ++quits; });
    window.setRestartAction([&] { ++restarts; });
    // Shows the window first. Otherwise the later check that it is hidden would hold even if the
    // installation never closed it.
    window.beginInstallationWindow();
    window.clickOK();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Please restart your computer before using KZR");
    EXPECT_EQ(alerts.alerts[0].informativeText, "Please restart your computer before using KZR");
    EXPECT_EQ(alerts.alerts[0].buttons, QStringList { "Restart now" });
    EXPECT_FALSE(window.installationWindow()->isVisible());
    // Both actions run once: the restart is requested and the manager also quits, so that it is
    // not used before the restart.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(InstallationWindowTest, CancelQuits)
{
    int quits = 0;
    InstallationViewController window({}, &installation, QString::fromStdString(builtBundle()));
    window.setQuitAction([&] { ++quits; });
    // Leads straight to the quit action without installing anything, which is why this case can
    // run without root.
    window.clickCancel();
    EXPECT_EQ(quits, 1);
}

}  // namespace
