// Zerva Drivestead: the manager application.
//
// With ZERVA_REPORT_WINDOW_SHOWN set in the environment the program writes the line "shown" to
// its standard output once the main window has painted for the first time (the start-up
// benchmark waits for it).

#include "AppController.h"
#include "FirstPaintReporter.h"
#include "MainWindowController.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zerva Drivestead"));
    QApplication::setOrganizationDomain(QStringLiteral("zerva.com"));

    AppController controller;
    FirstPaintReporter reporter;
    if (std::getenv("ZERVA_REPORT_WINDOW_SHOWN"))
        controller.mMainWindowController()->mainWindow()->installEventFilter(&reporter);
    controller.start();
    return application.exec();
}
