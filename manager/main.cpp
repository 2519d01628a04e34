// Zerva Drivestead: the manager application.
//
// With ZERVA_REPORT_WINDOW_SHOWN set in the environment the program writes the line "shown" to
// its standard output once the main window has painted for the first time (the start-up
// benchmark waits for it).

#include "AppController.h"
#include "MainWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes "shown" at the window's first paint, then removes itself.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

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
