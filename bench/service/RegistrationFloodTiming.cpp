// How long the device service takes to answer one user while another floods it with registrations.
//
//   service_registration_flood_timing [SOCKETS]      (as root; SOCKETS defaults to 3000)
//
// Starts the service in a sandbox, times this user's "Command_GetDeviceName" round trips alone (the
// floor), then while a child running as nobody binds SOCKETS sockets, registers each for
// notifications and never reads them, and while the service broadcasts a rename to all of them.
// Prints the median and worst answer times of each phase. Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "service/DriveRecord.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Prints the answer times of one phase.
void print(const char* phase, AnswerTimes& times)
{
    std::printf("%-34s answers %3zu  median %9.1f ms  worst %9.1f ms  unanswered %d\n", phase,
                times.milliseconds.size(), times.median(), times.worst(), times.unanswered);
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int sockets = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (geteuid() != 0 || sockets <= 0) {
        std::fprintf(stderr, "usage: run as root: service_registration_flood_timing [SOCKETS]\n");
        return 2;
    }
    const rlimit descriptors { static_cast<rlim_t>(sockets) + 256, static_cast<rlim_t>(sockets) + 256 };
    setrlimit(RLIMIT_NOFILE, &descriptors);
    Sandbox sandbox;
    ServiceProcess service(timingScenario());
    if (!startTimedService(service))
        return 1;
    ForeignClient mine("/bin/flood-timing-client", geteuid());
    AnswerTimes floor;
    for (int round = 0; round < 50; ++round)
        floor.timeOneCall(mine);
    print("alone (floor)", floor);

    // The flooding user's sockets live until the parent has measured.
    int done[2];
    int sent[2];
    if (pipe(done) != 0 || pipe(sent) != 0)
        return 1;
    testing_support::ProcessAsUser flood(testing_support::kNobody, [&] {
        std::vector<std::unique_ptr<ForeignClient>> clients;
        for (int index = 0; index < sockets; ++index) {
            clients.push_back(std::make_unique<ForeignClient>("/bin/flood-" + std::to_string(index), getuid()));
            clients.back()->send("", "Command_RegisterNotificationObject",
                                 { "DeviceArrayDispatcherObject", "/bin/flood-" + std::to_string(index) });
        }
        char byte = 1;
        (void)!write(sent[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        return 0;
    });

    // Until the flood has been sent, or for a minute at most.
    AnswerTimes during;
    pollfd watched { sent[0], POLLIN, 0 };
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
    while (poll(&watched, 1, 0) == 0 && Clock::now() < giveUp)
        during.timeOneCall(mine);
    print("during the registrations", during);

    AnswerTimes broadcasts;
    for (int round = 0; round < 5; ++round) {
        service.control("Control_SetValue", { "8", "Name", "Renamed " + std::to_string(round) }, std::chrono::seconds(30));
        broadcasts.timeOneCall(mine);
    }
    print("after a rename to every client", broadcasts);

    char byte = 1;
    (void)!write(done[1], &byte, 1);
    flood.wait();
    return 0;
}
