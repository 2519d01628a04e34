// The bundle "Zerva Drivestead.app" as the build makes it, and the program started from it.

#include "ApplicationBundles.h"
#include "Sandbox.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <filesystem>

namespace {

std::string bundle()
{
    return testing_support::buildFolder() + "/Zerva Drivestead.app";
}

}  // namespace

TEST(ManagerBundleTest, HoldsTheProgramItsAuxiliaryExecutablesAndResources)
{
    EXPECT_EQ(platform::bundleIdentifier(bundle()), "com.zerva.drivestead");
    const auto executable = platform::bundleExecutablePath(bundle());
    ASSERT_TRUE(executable);
    EXPECT_EQ(std::filesystem::path(*executable).filename(), "Zerva Drivestead");
    EXPECT_TRUE(platform::pathForAuxiliaryExecutable(bundle(), "zerva_ea_launcher"));
    EXPECT_TRUE(platform::pathForAuxiliaryExecutable(bundle(), "KZRStatusItem.app"));
    EXPECT_EQ(platform::bundleIdentifier(bundle() + "/Contents/MacOS/KZRStatusItem.app"), "com.zerva.drivestead.statusitem");
    EXPECT_TRUE(platform::pathForResource(bundle(), "defaults", "plist"));
    EXPECT_TRUE(std::filesystem::is_directory(bundle() + "/Contents/Resources/Installation"));
}

TEST(ManagerProgramTest, ShowsItsMainWindowAgainstTheService)
{
    ServiceProcess service(ServiceProcess::writeScenario({ service::makeDrive(service::DriveFamily::Standard, "81", 4) }));
    ASSERT_TRUE(service.start()) << service.log();
    QProcess manager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZERVA_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
    manager.setProcessEnvironment(environment);
    manager.setProcessChannelMode(QProcess::SeparateChannels);
    manager.start(QString::fromStdString(*platform::bundleExecutablePath(bundle())), {});
    ASSERT_TRUE(manager.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.readAllStandardOutput().contains("shown"); }, 30000));
    // It registers with the service and asks for the drive's size, as its info panel does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.log().find("drive 81: Command_GetDeviceSize [") != std::string::npos; }, 30000))
        << service.log();
    manager.terminate();
    EXPECT_TRUE(manager.waitForFinished(10000));
}
