// The installation check, the installation through pkexec and the removal, against a private
// system root with stand-ins of pkexec, kextstat, kextload, kextunload and launchctl.

#include "ManagerFixture.h"

#include "AdministratorRights.h"
#include "InstallationViewController.h"
#include "KZRBundleVersion.h"
#include "KZRInstallationApp.h"
#include "RecordingAlertPresenter.h"
#include "Sandbox.h"
#include "SystemRoot.h"
#include "ToolRunner.h"

#include <QProcess>
#include <QWidget>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string builtBundle() { return testing_support::buildFolder() + "/Zerva Drivestead.app"; }
std::string rooted(const std::string& fixedPath) { return platform::systemPath(fixedPath); }
std::string standinFolder() { return rooted("/var/standin"); }

// Shell stand-ins of the system tools, recording into <root>/var/standin.
void writeStandins()
{
    const std::string state = standinFolder();
    fs::create_directories(state + "/loaded");
    testing_support::writeFile(rooted("/usr/bin/pkexec"),
        "#!/bin/sh\necho \"$*\" >> '" + state + "/pkexec.log'\n[ -e '" + state + "/refuse' ] && exit 126\nexec \"$@\"\n", 0755);
    const std::string identifierOf = "sed -n '/CFBundleIdentifier/{n;s/.*<string>\\(.*\\)<\\/string>.*/\\1/p}' \"$1/Contents/Info.plist\"";
    testing_support::writeFile(rooted("/sbin/kextload"),
        "#!/bin/sh\necho \"kextload $1\" >> '" + state + "/steps.log'\nid=$(" + identifierOf + ")\ntouch '" + state + "/loaded/'\"$id\"\n", 0755);
    testing_support::writeFile(rooted("/sbin/kextunload"),
        "#!/bin/sh\necho \"kextunload $1\" >> '" + state + "/steps.log'\nid=$(" + identifierOf + ")\nrm -f '" + state + "/loaded/'\"$id\"\n", 0755);
    testing_support::writeFile(rooted("/usr/sbin/kextstat"),
        "#!/bin/sh\n[ -e '" + state + "/loaded/'\"$2\" ] && echo \"  1 0 0x0 0x0 0x0 $2 (1.0)\"\nexit 0\n", 0755);
    testing_support::writeFile(rooted("/bin/launchctl"),
        "#!/bin/sh\necho \"launchctl $*\" >> '" + state + "/steps.log'\ncase \"$1\" in\n"
        "list) [ -e '" + state + "/agent' ] && echo '-\t0\tcom.zerva.eventsactions.launcher.agent';;\n"
        "load) case \"$2\" in *agent*) touch '" + state + "/agent';; esac;;\n"
        "unload) case \"$2\" in *agent*) rm -f '" + state + "/agent';; esac;;\nesac\nexit 0\n", 0755);
}

void setKextVersion(const std::string& kextPath, const std::string& version)
{
    const std::string plist = rooted(kextPath) + "/Contents/Info.plist";
    std::string text = testing_support::readFile(plist);
    const auto key = text.find("<key>CFBundleVersion</key>");
    const auto from = text.find("<string>", key) + 8;
    text.replace(from, text.find("</string>", from) - from, version);
    testing_support::writeFile(plist, text, 0644);
}

class InstallationTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give the components to root";
        writeStandins();
        fs::create_directories(rooted("/Applications"));
    }

    // Every component in place through the real installer tool, loaded, with the service running.
    void placeEverything()
    {
        const platform::ToolResult installed = platform::runTool(
            builtBundle() + "/Contents/Resources/Installation/zerva_kz_installer", { "install" });
        ASSERT_EQ(installed.output, "1");
        for (const char* kext : { "OxsemiDeviceType00", "Zerva_RemoteComms", "ZervaScsiType00", "jmPeripheralDevice" })
            platform::runTool(rooted("/sbin/kextload"), { rooted(std::string("/System/Library/Extensions/") + kext + ".kext") });
        platform::runTool(rooted("/bin/launchctl"), { "load", "agent" });
        fs::create_directories(rooted("/Library/Application Support/Zerva/Drivestead/.launch"));
        startService({});
    }

    std::string steps() const { return testing_support::readFile(standinFolder() + "/steps.log"); }

    KZRInstallationApp installation { builtBundle() };
    bool newer = false;
    bool updater = false;
};

TEST_F(InstallationTest, AllInPlaceAnswersYes)
{
    placeEverything();
    EXPECT_TRUE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_FALSE(newer);
    EXPECT_FALSE(updater);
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
    std::string info = testing_support::readFile(builtBundle() + "/Contents/Info.plist");
    const auto key = info.find("<key>CFBundleShortVersionString</key>");
    const auto from = info.find("<string>", key) + 8;
    info.replace(from, info.find("</string>", from) - from, "999.0");
    testing_support::writeFile(rooted("/Applications/Zerva Drivestead.app/Contents/Info.plist"), info);
    EXPECT_EQ(installation.checkDrivestead(), KZRInstallationApp::kNewerVersion);
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_TRUE(newer);
    EXPECT_FALSE(updater);
}

TEST_F(InstallationTest, TheDowngraderRunningSetsTheUpdaterFlag)
{
    placeEverything();
    const std::string program = Sandbox::current().folder() + "/ZervaFirmwareDowngrader.app/Contents/MacOS/ZervaFirmwareDowngrader";
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/sleep", program);
    QProcess downgrader;
    downgrader.start(QString::fromStdString(program), { QStringLiteral("60") });
    ASSERT_TRUE(downgrader.waitForStarted());
    EXPECT_FALSE(installation.isCorrectlyInstalled(&newer, &updater));
    EXPECT_TRUE(updater);
    downgrader.kill();
    downgrader.waitForFinished();
}

TEST_F(InstallationTest, AServicePortThatNeverAppearsFailsTheInstallationWithTheAlert)
{
    RecordingAlertPresenter alerts;
    installation.setServicePoll(3, std::chrono::milliseconds(10));
    int quits = 0;
    int restarts = 0;
    InstallationViewController window({}, &installation, QString::fromStdString(builtBundle()));
    window.setQuitAction([&] { ++quits; });
    window.setRestartAction([&] { ++restarts; });
    window.clickOK();
    EXPECT_TRUE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));  // the tool's part went well
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, "Installation of Zerva Drivestead failed.");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(restarts, 0);
}

TEST_F(InstallationTest, DetailsTwiceRestoresTheSize)
{
    InstallationViewController window({ "/a", "/b" }, &installation, QString::fromStdString(builtBundle()));
    const int height = window.installationWindow()->height();
    window.clickDetails(true);
    EXPECT_EQ(window.installationWindow()->height(), height + InstallationViewController::kDetailsHeight);
    window.clickDetails(false);
    EXPECT_EQ(window.installationWindow()->height(), height);
    EXPECT_TRUE(window.installationWindow()->windowTitle().startsWith("Zerva Drivestead - v"));
}

TEST_F(InstallationTest, InstallsThroughPkexecThenRemovesKeepingTheScsiExtensionForTheUpdater)
{
    KZRInstallationApp throughPkexec(builtBundle(), AdministratorRights::Mode::AlwaysThroughPkexec);
    startService({});  // the port the loaded service would register
    ASSERT_TRUE(throughPkexec.performInstallation()) << steps();
    EXPECT_NE(testing_support::readFile(standinFolder() + "/pkexec.log").find("zerva_kz_installer install"), std::string::npos);
    EXPECT_TRUE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
    const std::string order = steps();
    EXPECT_LT(order.find("launchctl load"), order.find("kextload"));
    EXPECT_LT(order.find("OxsemiDeviceType00"), order.find("jmPeripheralDevice"));

    fs::create_directories(rooted("/Applications/ZervaFirmwareUpdater.app"));
    service.reset();
    EXPECT_TRUE(throughPkexec.performUninstallation());
    EXPECT_TRUE(fs::exists(rooted("/System/Library/Extensions/ZervaScsiType00.kext")));
    EXPECT_FALSE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
    EXPECT_EQ(steps().find("kextunload " + rooted("/System/Library/Extensions/ZervaScsiType00.kext")), std::string::npos);
}

TEST_F(InstallationTest, ARefusedPasswordFailsTheInstallation)
{
    KZRInstallationApp throughPkexec(builtBundle(), AdministratorRights::Mode::AlwaysThroughPkexec);
    testing_support::writeFile(standinFolder() + "/refuse", "");
    EXPECT_FALSE(throughPkexec.performInstallation());
    EXPECT_FALSE(fs::exists(rooted("/usr/lib/libjmUsbScsi.dylib")));
}

}  // namespace
