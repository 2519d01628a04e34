// Zerva Drivestead: the manager application.
//
//     "Zerva Drivestead" [<device id or serial> [<tab index>]]
//
// When a manager of this user runs already, the request (the drive's tab, or just the window)
// goes to it and this start ends with status 0. A start-up alert that quits ends with its status
// (AppController) before any window shows.
//
// Environment: ZERVA_COMPONENTS_IN_PLACE=1 skips the installation check (tests and the demo run
// against a private root that holds no components). With ZERVA_REPORT_WINDOW_SHOWN set the
// program writes the line "shown" to its standard output once the main window has painted for the
// first time (the start-up benchmark waits for it).

#include "AppController.h"
#include "FirstPaintReporter.h"
#include "ManagerHandover.h"
#include "MainWindowController.h"
#include "manager/partitioner/ToolWorkers.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdlib>
#include <cstring>

namespace {

bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto request = ManagerHandover::requestFromArguments(argc, argv);
    if (ManagerHandover::handToRunningManager(request))
        return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zerva Drivestead"));
    QApplication::setOrganizationDomain(QStringLiteral("zerva.com"));

    AppController controller;
    controller.setChecksInstallation(!environmentFlag("ZERVA_COMPONENTS_IN_PLACE"));
    const AppController::Startup startup = controller.startUp();
    if (startup.outcome == AppController::Startup::Outcome::Quit)
        return startup.exitStatus;
    if (startup.outcome == AppController::Startup::Outcome::Installing)
        return application.exec();

    FirstPaintReporter reporter;
    if (std::getenv("ZERVA_REPORT_WINDOW_SHOWN"))
        controller.mMainWindowController()->mainWindow()->installEventFilter(&reporter);
    controller.applicationDidFinishLaunching();
    if (request)
        controller.handleEvent({ "KZRc", "Mgui", { { "XRsn", request->deviceIdOrSerial }, { "tabi", std::int32_t(request->tabIndex) } } });
    const int status = application.exec();
    // A formatting run may still be in its disk tool: the tool ends with the manager.
    ToolWorkers::shared().stopAll();
    return status;
}
