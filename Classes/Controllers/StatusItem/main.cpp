// KZRStatusItem: the status item of Zerva Drivestead.

#include "InstanceLock.h"
#include "QuitOnSignal.h"
#include "StatusItemAppController.h"
#include "StatusItemApplication.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/AppleEvents.h"
#include "platform/UnixSocketAddress.h"
#include "platform/ZervaApplications.h"

#include <QApplication>

// The order of the steps counts: the socket paths are checked first, then the instance lock is
// taken, and only then is the status item built. The exit code is 1 for a path that is too long, 0
// when the lock is not acquired, and otherwise the result of the event loop.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KZRStatusItem"));
    // Qt would otherwise leave the event loop when the last window closes, and the status item
    // would go with it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A system root too long for the sockets is refused now, with the limit, rather than running
    // without a port.
    for (const std::string& path : { DispatcherPort::socketPath(DispatcherRoot::initClientDynamicName()),
                                     platform::appleEventSocketPath(zerva::kStatusItemBundleIdentifier) }) {
        if (const std::string problem = platform::socketPathLengthProblem(path); !problem.empty()) {
            ZVLog("KZRStatusItem does not start: the system root is too long: %s", problem.c_str());
            return 1;
        }
    }
    StatusItemAppController::startTracing();

    InstanceLock instance(QStringLiteral("KZRStatusItem"));
    if (!instance.acquire()) {
        ZVLog("KZRStatusItem does not start: %s", instance.error().toLocal8Bit().constData());
        return 0;
    }
    QuitOnSignal quitOnSignal;
    quitOnSignal.install();

    // Declared after application, so it is destroyed before it.
    StatusItemApplication statusItem;
    statusItem.start();
    return application.exec();
}
