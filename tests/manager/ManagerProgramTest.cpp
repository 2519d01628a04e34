// The bundle "Zerva Drivestead.app" as the build makes it, and the program started from it.

#include "platform/ApplicationBundles.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <filesystem>

namespace {

// Checks the built application bundle on disk, then runs the program inside it as a separate
// process. Both tests take the bundle from the build folder, so it must be built before they run.
// The second test first starts a service with one drive and a process named like the status item,
// and only then the manager. It judges the manager from outside: by its standard output, the
// service's log, its process state and the exit code of a second instance.
std::string bundle()
{
    return testing_support::buildFolder() + "/Zerva Drivestead.app";
}

}  // namespace

TEST(ManagerBundleTest, HoldsTheProgramItsAuxiliaryExecutablesAndResources)
{
    EXPECT_EQ(platform::bundleIdentifier(bundle()), "com.zerva.drivestead");
    const auto executable = platform::bundleExecutablePath(bundle());
    // Stops the test here when there is no executable, because the next line dereferences the
    // optional.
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
    // A status item runs already, so the manager starts none of its own.
    const std::string statusItem = Sandbox::current().folder() + "/KZRStatusItem";
    std::filesystem::copy_file("/bin/sleep", statusItem);
    QProcess runningStatusItem;
    // The process is a copy of sleep that runs under the status item's file name. Its 120 seconds
    // outlast the manager waits below, which add up to at most 110 (10 + 30 + 30 + 30 + 10).
    runningStatusItem.start(QString::fromStdString(statusItem), { QStringLiteral("120") });
    ASSERT_TRUE(runningStatusItem.waitForStarted());
    QProcess manager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With Qt's offscreen platform the window can be created and shown on a machine without a
    // display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZERVA_COMPONENTS_IN_PLACE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZERVA_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
    manager.setProcessEnvironment(environment);
    // Keeps standard error out of the text searched below, so a log line containing "shown" cannot
    // end the wait early.
    manager.setProcessChannelMode(QProcess::SeparateChannels);
    manager.start(QString::fromStdString(*platform::bundleExecutablePath(bundle())), {});
    ASSERT_TRUE(manager.waitForStarted(10000));
    // Each poll takes only the output that has arrived since the previous poll, so the text is
    // consumed here and cannot be read again later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.readAllStandardOutput().contains("shown"); }, 30000));
    // It registers with the service and asks for the drive's size, as its info panel does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.log().find("drive 81: Command_GetDeviceSize [") != std::string::npos; }, 30000))
        << service.log();

    // A second manager hands its drive and tab to the first and ends at once.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(*platform::bundleExecutablePath(bundle())), { QStringLiteral("81"), QStringLiteral("0") });
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // An exit code of 0 from the second instance is not enough: the first must have survived the
    // handover.
    EXPECT_EQ(manager.state(), QProcess::Running);

    manager.terminate();
    EXPECT_TRUE(manager.waitForFinished(10000));
    runningStatusItem.kill();
    runningStatusItem.waitForFinished();
}
