// What one user's rename flood costs the device service's trace file while the programs of others
// answer it:
//
//   service_trace_budget [SECONDS]      (as root)
//
// Starts the service in a sandbox with 12 drives and switches its tracing on ("Command_EnableLogs"
// "1"). Root's stand-in for the status item registers and, at every "Notification_DeviceNameChanged",
// asks each of the 12 drives its name again, as the status item's device list does; a registered
// client of user 4242 reads every datagram and spends about 1 ms on each. User 4242 renames drive
// "9" once before the flood ("line of 4242 before"); then 3 processes of nobody rename drive "8"
// as fast as the service takes it for SECONDS (default 60), and after 5 s of it user 4242 renames
// drive "9" again ("line of 4242 after"). Prints the trace file's size (with its older file), the
// lines of each causer, and whether both lines of 4242 are in it. Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrives = 12;

std::string driveId(int index)
{
    return std::to_string(8 + index);
}

// A mark that children of other users see: a file in the sandbox (forked children share every
// pipe's ends, so a file is what tells them).
class Mark {
public:
    explicit Mark(const std::string& name) : mPath(Sandbox::current().folder() + "/" + name) {}
    void set() const { std::ofstream(mPath).put('1'); }
    bool isSet() const { return access(mPath.c_str(), F_OK) == 0; }

private:
    std::string mPath;
};

// Root's stand-in for the status item: registered; asks every drive its name at each name change.
void statusItemStandIn(const std::atomic<bool>& ended, std::atomic<long>& rereads)
{
    ForeignClient item("/bin/trace-budget-status-item", geteuid());
    if (!item.registerForNotifications()) {
        std::fprintf(stderr, "root's status item stand-in could not register\n");
        return;
    }
    std::size_t seen = 0;
    while (!ended) {
        if (!item.receiveNext(std::chrono::milliseconds(20)))
            continue;
        item.drain();
        const std::vector<DispatcherMessage>& received = item.received();
        bool changed = false;
        for (; seen < received.size(); ++seen)
            changed = changed || received[seen].getCommand() == "Notification_DeviceNameChanged";
        if (!changed)
            continue;
        ++rereads;
        for (int index = 0; index < kDrives; ++index)
            item.send(driveId(index), "Command_GetDeviceName");
    }
}

// Works for about a millisecond, as a client handling what it received would.
void spendAMillisecond()
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1);
    while (Clock::now() < end) {
    }
}

// User 4242's registered client: renames drive "9" before the flood and at the step, and reads
// every datagram, spending about 1 ms on each, until the end.
int clientOf4242(const Mark& after, const Mark& end)
{
    ForeignClient client("/bin/trace-budget-4242", getuid());
    if (!client.registerForNotifications())
        return 1;
    client.send("9", "Command_SetDeviceName", { "line of 4242 before" });
    bool renamed = false;
    while (!end.isSet()) {
        if (!renamed && after.isSet()) {
            client.send("9", "Command_SetDeviceName", { "line of 4242 after" });
            renamed = true;
        }
        if (client.receiveNext(std::chrono::milliseconds(10)))
            spendAMillisecond();
    }
    return 0;
}

// A process of nobody renaming drive "8" as fast as the service takes it, reading the answers.
int renamer(int index, const Mark& start, const Mark& end)
{
    ForeignClient renaming("/bin/trace-budget-renaming-" + std::to_string(index), getuid());
    while (!start.isSet())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int rename = 0; !end.isSet();) {
        for (int burst = 0; burst < 32; ++burst) {
            renaming.send("8", "Command_SetDeviceName", { "Flood " + std::to_string(index) + "-" + std::to_string(++rename) });
            renaming.drain();
        }
    }
    return 0;
}

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (geteuid() != 0 || seconds <= 5) {
        std::fprintf(stderr, "usage: run as root: service_trace_budget [SECONDS > 5]\n");
        return 2;
    }
    Sandbox sandbox;
    std::vector<service::DriveRecord> drives;
    for (int index = 0; index < kDrives; ++index)
        drives.push_back(service::makeDrive(service::DriveFamily::Standard, driveId(index), 4 + index));
    ServiceProcess service(ServiceProcess::writeScenario(drives));
    service.recordOwnCommands(false);
    if (!startTimedService(service))
        return 1;
    const std::string trace = platform::homePath("Library/Logs/zerva_kz_service.log");
    ForeignClient switching("/bin/trace-budget-logs", geteuid());
    switching.send("", "Command_EnableLogs", { "1" });

    // Every child is started before the first thread.
    const Mark after("after-5-s"), floodStarted("flood-started"), floodEnded("flood-ended"), thirdEnded("4242-ended");
    std::vector<testing_support::ProcessAsUser> children;
    children.reserve(4);
    children.emplace_back(testing_support::kThirdUser, [&] { return clientOf4242(after, thirdEnded); });
    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(10);
    while (testing_support::readFile(trace).find("line of 4242 before") == std::string::npos && Clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uintmax_t before = sizeOf(trace);
    for (int index = 0; index < 3; ++index)
        children.emplace_back(testing_support::kNobody, [&] { return renamer(index, floodStarted, floodEnded); });

    std::atomic<bool> ended { false };
    std::atomic<long> rereads { 0 };
    std::thread item(statusItemStandIn, std::cref(ended), std::ref(rereads));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // registered
    floodStarted.set();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    after.set();
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 5));
    floodEnded.set();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    thirdEnded.set();
    int failedChildren = 0;
    for (testing_support::ProcessAsUser& child : children)
        failedChildren += child.wait() != 0;
    ended = true;
    item.join();

    const std::string current = testing_support::readFile(trace);
    const std::string text = testing_support::readFile(trace + ".1") + current;
    const std::uintmax_t total = sizeOf(trace) + sizeOf(trace + ".1");
    std::printf("%d s of renames by 3 processes of nobody, 12 drives, root's re-reader (%ld re-reads of every drive), "
                "a registered client of 4242\n",
                seconds, rereads.load());
    std::printf("trace file: %.3f MiB with its older file (%s; %.3f MiB before the flood)\n", total / 1048576.0,
                std::filesystem::exists(trace + ".1") ? "renewed" : "never renewed", before / 1048576.0);
    std::printf("lines: %zu in all\n", static_cast<std::size_t>(testing_support::linesWith(text, "")));
    for (const char* causer : { "user 65534", "user 0", "user 4242", "an unknown user" })
        std::printf("  caused by %-16s %6d written, %d counts of held-back lines\n", causer,
                    testing_support::linesWith(text, std::string("(caused by ") + causer + ")"),
                    testing_support::linesWith(text, std::string("similar lines suppressed (caused by ") + causer));
    std::printf("4242's line from before: %s\n", text.find("line of 4242 before") != std::string::npos ? "still there" : "GONE");
    if (failedChildren > 0)
        std::printf("%d of the other users' processes FAILED\n", failedChildren);
    std::printf("4242's line after 5 s of renames: %s\n",
                text.find("line of 4242 after") != std::string::npos ? "written" : "NOT written (held back)");
    return 0;
}
