// How the device service holds while another local user attacks it: for each attack, this user's
// answer times and the service's peak resident memory, beside the same at rest.
//
//   service_attack_timing [SECONDS] [ROUNDS]      (as root)
//
// Starts the service in a sandbox and times this user's "Command_GetDeviceName" round trips at rest,
// then during each attack, run by a child as nobody: one socket asking with a receiver name of
// 3 MiB (and one of 200 KiB) that "Error_NoSuchObject" would echo; 1,000 sockets asking and never
// reading; registrations in rounds of 64 sockets that never read while the service broadcasts, each
// round renewed once the service has dropped the last (ROUNDS rounds, default 2; the service drops
// only clients whose sockets are gone, so the first round is held for the whole phase); a log flood ("Command_EnableLogs" 1, then commands whose texts the log
// quotes). Each attack but the rounds lasts SECONDS (default 4). Prints, per phase, the answers'
// median and worst time and the service's peak and last resident memory (VmHWM, reset per phase
// through clear_refs, and VmRSS). A phase whose service grows beyond 1 GiB is cut short. Not a
// test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "dispatcher/DispatcherRoot.h"
#include "service/DriveRecord.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kMemoryCeilingKiB = 1024 * 1024;

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); 0 when missing.
long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return 0;
}

// Starts a new peak for VmHWM; false when the system does not offer it.
bool resetPeak(pid_t pid)
{
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

struct Phase {
    AnswerTimes times;
    long peakKiB = 0;
    long lastKiB = 0;
    bool cutShort = false;
    double seconds = 0;

    void print(const char* name)
    {
        std::printf("| %-36s | %5.1f | %7zu | %9.2f | %9.1f | %4d | %8.1f | %8.1f |%s\n", name, seconds,
                    times.milliseconds.size(), times.median(), times.worst(), times.unanswered, peakKiB / 1024.0,
                    lastKiB / 1024.0, cutShort ? " cut short at 1 GiB" : "");
    }
};

bool readable(int fd)
{
    pollfd watched { fd, POLLIN, 0 };
    return poll(&watched, 1, 0) == 1;
}

// What an attacking child is told and tells: it writes 'r' to ready once set up, and 'f' when it
// has finished on its own; done becomes readable when it is to end.
struct Signals {
    int ready;
    int done;
    void tell(char what) const { (void)!write(ready, &what, 1); }
    bool ended() const { return readable(done); }
};
using Attack = std::function<void(const Signals&)>;

class Bench {
public:
    explicit Bench(ServiceProcess& service) : mService(service) {}

    // Times round trips for at most duration, while attack runs as nobody (none: at rest);
    // between round trips, meanwhile() runs when given.
    void run(const char* name, Clock::duration duration, const Attack& attack,
             const std::function<void()>& meanwhile = {})
    {
        int ready[2];
        int done[2];
        if (pipe(ready) != 0 || pipe(done) != 0)
            return;
        std::thread child;
        if (attack) {
            child = std::thread([&] {
                testing_support::runAsNobody([&] {
                    attack(Signals { ready[1], done[0] });
                    return 0;
                });
                const char failed = 'f';
                (void)!write(ready[1], &failed, 1);
            });
            char byte = 0;
            (void)!read(ready[0], &byte, 1);
        }
        // A client of its own per phase: it keeps what it receives.
        ForeignClient mine("/bin/attack-timing-client-" + std::to_string(++mPhases), geteuid());
        Phase phase;
        const bool peaks = resetPeak(mService.pid());
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + duration;
        while (Clock::now() < end && !readable(ready[0])) {
            phase.times.timeOneCall(mine);
            if (meanwhile)
                meanwhile();
            const long resident = statusKiB(mService.pid(), "VmRSS");
            phase.peakKiB = std::max(phase.peakKiB, resident);
            if (resident > kMemoryCeilingKiB) {
                phase.cutShort = true;
                break;
            }
        }
        if (peaks)
            phase.peakKiB = std::max(phase.peakKiB, statusKiB(mService.pid(), "VmHWM"));
        phase.lastKiB = statusKiB(mService.pid(), "VmRSS");
        phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const char byte = 1;
        (void)!write(done[1], &byte, 1);
        if (child.joinable())
            child.join();
        for (int fd : { ready[0], ready[1], done[0], done[1] })
            close(fd);
        phase.print(name);
    }

private:
    ServiceProcess& mService;
    int mPhases = 0;
};

// Asks with a receiver name of nameBytes from one socket, a dozen times at once, then every 10 ms.
Attack echoingSocket(std::size_t nameBytes)
{
    return [nameBytes](const Signals& signals) {
        ForeignClient echoing("/bin/echoing", getuid());
        const std::string name(nameBytes, 'n');
        for (int round = 0; round < 12; ++round)
            echoing.send(name, "Command_GetDeviceName");
        signals.tell('r');
        while (!signals.ended()) {
            echoing.send(name, "Command_GetDeviceName");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
}

// 1,000 sockets that ask and never read, asking again and again.
void unreadSockets(const Signals& signals)
{
    std::vector<std::unique_ptr<ForeignClient>> sockets;
    for (int index = 0; index < 1000; ++index)
        sockets.push_back(std::make_unique<ForeignClient>("/bin/unread-" + std::to_string(index), getuid()));
    const auto askAll = [&] {
        for (const auto& socket : sockets)
            socket->send("8", "Command_GetDeviceName");
    };
    askAll();
    signals.tell('r');
    while (!signals.ended())
        askAll();
}

// Rounds of 64 registered sockets that never read; each next round once a new registration is taken
// again (the service dropped the last round's sockets, which it does only for sockets that are gone).
Attack registrationRounds(int rounds)
{
    return [rounds](const Signals& signals) {
        std::vector<std::unique_ptr<ForeignClient>> sockets;
        const auto registerOne = [&] {
            const std::string name = "/bin/registered-" + std::to_string(sockets.size());
            sockets.push_back(std::make_unique<ForeignClient>(name, getuid()));
            sockets.back()->send("", "Command_RegisterNotificationObject", { "DeviceArrayDispatcherObject", name });
        };
        for (std::size_t index = 0; index < DispatcherRoot::kMaximumClientsPerUser; ++index)
            registerOne();
        signals.tell('r');
        for (int round = 1; round < rounds && !signals.ended();) {
            const std::string name = "/bin/probe-" + std::to_string(sockets.size());
            sockets.push_back(std::make_unique<ForeignClient>(name, getuid()));
            if (!sockets.back()->call("", "Command_RegisterNotificationObject", { "DeviceArrayDispatcherObject", name },
                                      "Command_RegisterNotificationObject_Result", std::chrono::milliseconds(500)))
                continue;
            for (std::size_t index = 1; index < DispatcherRoot::kMaximumClientsPerUser; ++index)
                registerOne();
            ++round;
        }
        // The last round is held until its drop too.
        while (!signals.ended()) {
            const std::string name = "/bin/probe-" + std::to_string(sockets.size());
            sockets.push_back(std::make_unique<ForeignClient>(name, getuid()));
            if (sockets.back()->call("", "Command_RegisterNotificationObject", { "DeviceArrayDispatcherObject", name },
                                     "Command_RegisterNotificationObject_Result", std::chrono::milliseconds(500)))
                break;
        }
        signals.tell('f');
        while (!signals.ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
}

// Logs on, then commands whose texts the service's log lines quote: an unknown drive command with
// a long name, and the present devices asked for by a root with a long name.
void logFlood(const Signals& signals)
{
    ForeignClient flooding("/bin/" + std::string(4000, 'l'), getuid());
    flooding.send("", "Command_EnableLogs", { "1" });
    const std::string command = "Command_" + std::string(64 * 1024, 'c');
    signals.tell('r');
    while (!signals.ended()) {
        flooding.send("8", command);
        flooding.send("Object_DeviceController", "Command_SendMePresentDevices");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (geteuid() != 0 || seconds <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: run as root: service_attack_timing [SECONDS] [ROUNDS]\n");
        return 2;
    }
    const rlimit descriptors { 4096, 4096 };
    setrlimit(RLIMIT_NOFILE, &descriptors);
    Sandbox sandbox;
    ServiceProcess service(timingScenario());
    if (!startTimedService(service))
        return 1;
    const auto phase = std::chrono::seconds(seconds);
    Bench bench(service);

    std::printf("| %-36s | %5s | %7s | %9s | %9s | %4s | %8s | %8s |\n", "phase (root's round trips)", "s", "answers",
                "median ms", "worst ms", "none", "peak MiB", "last MiB");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    bench.run("at rest", phase, {});
    bench.run("one socket echoing a 3 MiB name", phase, echoingSocket(3 * 1024 * 1024));
    bench.run("one socket echoing a 200 KiB name", phase, echoingSocket(200 * 1024));
    bench.run("1,000 unread sockets", phase, unreadSockets);
    int renames = 0;
    bench.run(("registration rounds of 64 (x" + std::to_string(rounds) + ")").c_str(), std::chrono::seconds(30) * rounds,
              registrationRounds(rounds), [&] {
                  service.control("Control_SetValue", { "8", "Name", "Renamed " + std::to_string(++renames) },
                                  std::chrono::seconds(30));
              });
    bench.run("log flood", phase, logFlood);
    ForeignClient("/bin/attack-timing-logs-off", geteuid()).send("", "Command_EnableLogs", { "0" });
    bench.run("at rest again", phase, {});
    return 0;
}
