// KZRStatusItem: the status item of Zerva Drivestead.

#include "InstanceLock.h"
#include "QuitOnSignal.h"
#include "StatusItemAppController.h"
#include "StatusItemApplication.h"
#include "ZVTrace.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KZRStatusItem"));
    QApplication::setQuitOnLastWindowClosed(false);
    StatusItemAppController::startTracing();

    InstanceLock instance(QStringLiteral("KZRStatusItem"));
    if (!instance.acquire()) {
        ZVLog("KZRStatusItem does not start: %s", instance.error().toLocal8Bit().constData());
        return 0;
    }
    QuitOnSignal quitOnSignal;
    quitOnSignal.install();

    StatusItemApplication statusItem;
    statusItem.start();
    return application.exec();
}
