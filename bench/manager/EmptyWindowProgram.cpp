// The floor of the manager's start-up benchmark: a plain Qt Widgets program that shows an empty
// main window and writes "shown" at its first paint, as the manager does when asked.
#include "manager/FirstPaintReporter.h"

#include <QApplication>
#include <QMainWindow>


int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    FirstPaintReporter reporter;
    window.installEventFilter(&reporter);
    window.resize(860, 560);
    window.show();
    return application.exec();
}
