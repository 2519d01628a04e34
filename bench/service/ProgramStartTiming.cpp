// How root's programs start while another local user floods the device service: the device list
// that the status item and the manager show (the process's client root and DeviceArrayController,
// as both programs make them), from its start to all of 12 drives listed, at rest and while 16
// processes of nobody send valid commands to the service's registered socket from sockets that
// never read, trying again at once whenever it is full.
//
//   service_program_start_timing [STARTS]      (as root; default 10 starts per phase)
//
// For each phase: the time to list every drive (median and worst), the longest time the main
// thread's event loop went without a pass (the largest gap between two ticks of a 1 ms timer), and
// the time the main thread spent in sends (every sendto of the process on that thread, summed per
// start; median and worst). Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "Controllers/DeviceArrayController.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "service/DriveRecord.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrives = 12;
constexpr int kSpinningProcesses = 16;

// The time the main thread spent in sendto, while counting.
std::atomic<long long> gNanosecondsInSends { 0 };
pthread_t gMainThread;

}  // namespace

// Every send of the process goes through here: the main thread's are timed.
extern "C" ssize_t sendto(int socket, const void* bytes, size_t size, int flags, const sockaddr* address,
                          socklen_t addressLength)
{
    using Send = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "sendto"));
    if (!pthread_equal(pthread_self(), gMainThread))
        return real(socket, bytes, size, flags, address, addressLength);
    const Clock::time_point start = Clock::now();
    const ssize_t sent = real(socket, bytes, size, flags, address, addressLength);
    gNanosecondsInSends += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return sent;
}

namespace {

struct Start {
    double listedMs = -1;  // negative: not every drive within the patience
    double longestGapMs = 0;
    double sendsMs = 0;
};

// Starts a device list as a program starting does, and measures until every drive is listed.
Start startOnce()
{
    Start measured;
    ClientRootOwner root;  // a fresh client root, as a program starting
    gNanosecondsInSends = 0;
    QElapsedTimer clock;
    clock.start();
    auto list = std::make_unique<DeviceArrayController>();
    list->start();
    list->fireTimer();

    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    qint64 lastTick = clock.nsecsElapsed();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        measured.longestGapMs = std::max(measured.longestGapMs, (now - lastTick) / 1e6);
        lastTick = now;
        if (list->availableDevices().size() >= kDrives) {
            measured.listedMs = now / 1e6;
            loop.quit();
        } else if (now > 30'000'000'000LL) {
            loop.quit();
        }
    });
    ticks.start();
    loop.exec();
    measured.sendsMs = gNanosecondsInSends / 1e6;
    list.reset();  // deregisters; the root goes with this start
    return measured;
}

void runPhase(const char* name, int starts)
{
    std::vector<double> listed;
    std::vector<double> sends;
    double longestGap = 0;
    int unlisted = 0;
    for (int index = 0; index < starts; ++index) {
        const Start measured = startOnce();
        if (measured.listedMs < 0)
            ++unlisted;
        else
            listed.push_back(measured.listedMs);
        sends.push_back(measured.sendsMs);
        longestGap = std::max(longestGap, measured.longestGapMs);
    }
    std::printf("| %-38s | %6d | %9.1f | %9.1f | %4d | %9.1f | %9.2f | %9.2f |\n", name, starts, medianOf(listed),
                listed.empty() ? 0 : *std::max_element(listed.begin(), listed.end()), unlisted, longestGap,
                medianOf(sends), sends.empty() ? 0 : *std::max_element(sends.begin(), sends.end()));
}

bool readable(int fd)
{
    pollfd watched { fd, POLLIN, 0 };
    return poll(&watched, 1, 0) == 1;
}

// Nobody's processes, forked at once and idle until go(), then spinning until the object goes.
class SpinningSenders {
public:
    explicit SpinningSenders(int processes)
    {
        if (pipe(mGo) != 0 || pipe(mStop) != 0)
            return;
        mChildren.reserve(static_cast<std::size_t>(processes));
        for (int index = 0; index < processes; ++index) {
            mChildren.emplace_back(testing_support::kNobody, [this, index] {
                char byte = 0;
                if (read(mGo[0], &byte, 1) != 1)
                    return 0;
                ForeignClient spinning("/bin/program-start-spinning-" + std::to_string(index), getuid());
                while (!readable(mStop[0])) {
                    for (int burst = 0; burst < 32; ++burst)
                        spinning.sendWithoutWaiting("8", "Command_GetDeviceName");
                }
                return 0;
            });
        }
    }
    ~SpinningSenders()
    {
        (void)!write(mStop[1], "s", 1);
        close(mGo[1]);  // wakes those never told to go
        for (auto& child : mChildren)
            child.wait();
        for (int fd : { mGo[0], mStop[0], mStop[1] })
            close(fd);
    }
    void go()
    {
        for (std::size_t index = 0; index < mChildren.size(); ++index)
            (void)!write(mGo[1], "g", 1);
    }

private:
    int mGo[2] { -1, -1 };
    int mStop[2] { -1, -1 };
    std::vector<testing_support::ProcessAsUser> mChildren;
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    gMainThread = pthread_self();
    const int starts = argc > 1 ? std::atoi(argv[1]) : 10;
    if (geteuid() != 0 || starts <= 0) {
        std::fprintf(stderr, "usage: run as root: service_program_start_timing [STARTS]\n");
        return 2;
    }
    Sandbox sandbox;
    std::vector<service::DriveRecord> drives { service::makeDrive(service::DriveFamily::Standard, "8", 4) };
    for (int index = 1; index < kDrives; ++index)
        drives.push_back(service::makeDrive(service::DriveFamily::Standard, "drive" + std::to_string(index), index + 4));
    ServiceProcess service(ServiceProcess::writeScenario(drives));
    if (!startTimedService(service))
        return 1;
    // Forked before anything starts a thread; idle until told.
    SpinningSenders flood(kSpinningProcesses);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    std::printf("| %-38s | %6s | %9s | %9s | %4s | %9s | %9s | %9s |\n", "phase (root's device list)", "starts",
                "listed ms", "worst ms", "none", "gap ms", "sends ms", "worst ms");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    runPhase("at rest", starts);
    flood.go();
    runPhase("16 processes spinning: valid commands", starts);
    return 0;
}
