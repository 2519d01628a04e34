// zerva_kz_service: the device service with simulated drives.
//
//   zerva_kz_service --scenario FILE [--control] [--record]
//
// Registers the service root under the system root (ZERVA_ROOT), leads a session of its own, logs
// to standard error and runs
// until SIGTERM or SIGINT (ending within 2 s of it), then unmounts its drives' volumes and removes its socket. --control
// offers the test control object "Object_TestControl" (TestControl.h); --record writes the line of
// every command that this program's own user sends, unbudgeted (the tests' record of what their
// programs asked).
#include "DeviceService.h"
#include "ScenarioFile.h"
#include "ServiceInstanceLock.h"
#include "StopSignalWatch.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherPort.h"
#include "platform/SystemLog.h"
#include "platform/UnixSocketAddress.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    fprintf(stderr, "usage: zerva_kz_service --scenario FILE [--control] [--record]\n");
    return 2;
}

int fail(const std::string& message)
{
    platform::systemLog("cannot start: " + message);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tracing, once a client switches it on, goes to ~/Library/Logs/zerva_kz_service.log.
    ZVGetLogFileName("zerva_kz_service");
    std::string scenarioPath;
    bool control = false;
    bool record = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--scenario" && i + 1 < argc)
            scenarioPath = argv[++i];
        else if (argument == "--control")
            control = true;
        else if (argument == "--record")
            record = true;
        else
            return usage();
    }
    if (scenarioPath.empty())
        return usage();
    // A system root too long for the service's socket is refused now, with the limit.
    if (const std::string problem = platform::socketPathLengthProblem(DispatcherPort::socketPath(DispatcherRoot::kServiceRootName));
        !problem.empty())
        return fail("the system root is too long: " + problem);

    // A session of its own, as a service manager gives every daemon, however the service was
    // started (a group leader, such as a job of an interactive shell, keeps its place). The kernel
    // shares the processor between sessions, so the service is never one among the many processes
    // of the session that started it: a thousand busy processes there cost its answers no more
    // than one does.
    setsid();

    // SIGTERM and SIGINT are taken by a thread of their own, before any other thread starts.
    service::StopSignalWatch stopSignals;
    if (!stopSignals.isWatching())
        return fail(stopSignals.error());
    // A datagram to a client that went away must not end the service.
    signal(SIGPIPE, SIG_IGN);
    // A socket for each of the system's accounts (up to 4,096) beside the drives' descriptors: as
    // many descriptors as the system allows this process, not the usual first 1,024.
    rlimit descriptors {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        setrlimit(RLIMIT_NOFILE, &descriptors);
    }

    std::vector<service::DriveRecord> drives;
    std::string error;
    if (!service::ScenarioFile::load(scenarioPath, drives, error))
        return fail(error);

    service::ServiceInstanceLock instanceLock;
    if (!instanceLock.acquire(error))
        return fail(error);

    QCoreApplication application(argc, argv);
    service::DeviceService deviceService(std::move(drives), control, record);
    if (!deviceService.start(DispatcherRoot::portTransport(), error))
        return fail(error);

    QSocketNotifier stopNotifier(stopSignals.stopRequestFd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &application, [&] {
        int signalNumber = 0;
        if (read(stopSignals.stopRequestFd(), &signalNumber, sizeof signalNumber) == static_cast<ssize_t>(sizeof signalNumber))
            platform::systemLog("stopping on signal " + std::to_string(signalNumber));
        application.quit();
    });
    const int status = application.exec();
    platform::systemLog("service stopped");
    return status;
}
