// KZRStatusItem: the status item of Zerva Drivestead.

#include "AppleEventReceiver.h"
#include "AuthentificationController.h"
#include "DeviceArrayController.h"
#include "InstanceLock.h"
#include "LogindSessionWatcher.h"
#include "QuitOnSignal.h"
#include "StatusItemAppController.h"
#include "StatusItemController.h"
#include "ZVTrace.h"
#include "ZervaApplications.h"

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

    // Torn down in reverse order: the list, which destroys the messaging root, goes last.
    DeviceArrayController list;
    AuthentificationController windows;
    StatusItemController statusItem(&list, &windows);
    StatusItemAppController appController(&statusItem, &list);
    LogindSessionWatcher sessionWatcher;
    AppleEventReceiver receiver(QString::fromLatin1(zerva::kStatusItemBundleIdentifier));

    QObject::connect(&application, &QCoreApplication::aboutToQuit, &appController,
                     &StatusItemAppController::applicationWillTerminate);
    statusItem.awake();
    list.start();
    appController.applicationDidFinishLaunching(&sessionWatcher, &receiver);
    return application.exec();
}
