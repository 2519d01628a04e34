// How the device service holds while another local user attacks it: for each attack, this user's
// answer times and the service's peak resident memory, beside the same at rest.
//
//   service_attack_timing [SECONDS] [ROUNDS] [crowd|burst]
//   (as root; crowd: the phases of ids without an account alone; burst: the table of bursts alone)
//
// Starts the service in a sandbox and times this user's "Command_GetDeviceName" round trips at rest,
// then during each attack, run by a child as nobody: one socket asking with a receiver name of
// 3 MiB (and one of 200 KiB) that "Error_NoSuchObject" would echo; 1,000 sockets asking and never
// reading; registrations in rounds of 64 sockets that never read while the service broadcasts, each
// round renewed once the service has dropped the last (ROUNDS rounds, default 2; the service drops
// only clients whose sockets are gone, so the first round is held for the whole phase); a log flood ("Command_EnableLogs" 1, then commands whose texts the log
// quotes); 8 processes sending as fast as the service takes them valid commands (reading the
// answers), commands without a reply port, or commands from 1,000 sockets that never read, and 8
// or 16 processes spinning (sending valid commands from sockets that never read, trying again at
// once whenever the service's socket is full), while user 4242 times its own round trips too; 3
// processes renaming the drive, while registered clients
// of root and of user 4242 read every datagram and spend about 1 ms on each (after the flood: were
// they dropped, do they hear root's own rename? The same readers without a flood first, as the
// check of the check); last, on a service started anew, 300 ids (100000-100299, a range of
// subordinate ids) each sending one command, then 8, and again 64, of them spinning on the
// registered socket while user 4242, arriving after them, times its round trips (did 4242 get a
// socket of its own, and when?). Then, with user 4242 given an account (a private copy of the user
// database bound over /etc/passwd in a mount namespace of the bench's own, which the service it
// starts shares), 64 and then 1,000 ids from 100000 (none has an account), each in a process of
// its own, that only burn processor time (the control), spin on the registered socket, spin on
// their own sockets, or wait in sends on their own sockets, while root, 4242 and uid 1 each ask
// every 10 ms: their answers a second, median, worst and lost, when an id of the crowd was first
// answered, and how long the service and root's asker waited for a processor (schedstat). The
// crowd runs in one session of its own, as one person's processes share their login's or their
// container's; the service leads its own, the askers run in the bench's. Last, a table of bursts
// of 256, 257 and 1,000 questions sent back to back, each send waiting for room, by 4242 and by id
// 100000, on their own socket and on the registered one: how many were answered. Each attack but the rounds and the rename flood
// (15 s) lasts SECONDS (default 4). In the phases with user 4242, root and 4242 send as our
// programs do: without waiting, through their own socket at the service, tried again after 1 ms
// and up to 128 ms apart while it is full. Prints, per phase, the answers' count, median, 90th percentile
// and worst time, how many took over 1 s or never came, and the service's peak and last resident
// memory (VmHWM, reset per phase through clear_refs, and VmRSS). A phase whose service grows
// beyond 1 GiB is cut short. Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/UnixSocketAddress.h"
#include "service/DriveRecord.h"

#include "platform/Accounts.h"

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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

// Time on a processor and time waiting for one, summed over pid's threads (/proc/.../schedstat).
struct ProcessorUse {
    double runMs = 0;
    double waitMs = 0;
    long slices = 0;

    static ProcessorUse of(pid_t pid)
    {
        ProcessorUse use;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "schedstat");
            double run = 0, wait = 0;
            long slices = 0;
            if (stat >> run >> wait >> slices) {
                use.runMs += run / 1e6;
                use.waitMs += wait / 1e6;
                use.slices += slices;
            }
        }
        return use;
    }
    ProcessorUse operator-(const ProcessorUse& before) const
    {
        return { runMs - before.runMs, waitMs - before.waitMs, slices - before.slices };
    }
};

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

    void print(const std::string& name) { print(name, times); }
    void print(const std::string& name, AnswerTimes& answers)
    {
        std::printf("| %-44s | %5.1f | %7zu | %9.2f | %9.2f | %9.1f | %4zu | %4d | %8.1f | %8.1f |%s\n", name.c_str(),
                    seconds, answers.milliseconds.size(), answers.median(), answers.p90(), answers.worst(),
                    answers.longerThan(1000), answers.unanswered, peakKiB / 1024.0, lastKiB / 1024.0,
                    cutShort ? " cut short at 1 GiB" : "");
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

// Reads size bytes; false when the pipe ended first.
bool readAll(int fd, void* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = read(fd, static_cast<char*>(bytes) + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes size bytes; false when the pipe is closed.
bool writeAll(int fd, const void* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, static_cast<const char*>(bytes) + done, size - done);
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Runs body as user uid in a child, forked at once (this program runs no other thread), with the
// signals of a pair of pipes: what it tells is read with heard(); ended() becomes true in it once
// end() was called.
class ChildOfUser {
public:
    ChildOfUser(uid_t uid, std::function<int(const Signals&, int results)> body)
    {
        if (pipe(mReady) != 0 || pipe(mDone) != 0 || pipe(mResults) != 0)
            return;
        mChild.emplace(uid, [this, &body] { return body(Signals { mReady[1], mDone[0] }, mResults[1]); });
        // The child's ends: once it has ended, its pipes read as ended too.
        for (int* end : { &mReady[1], &mDone[0], &mResults[1] }) {
            close(*end);
            *end = -1;
        }
    }
    ~ChildOfUser()
    {
        end();
        if (mChild)
            mChild->wait();
        for (int fd : { mReady[0], mReady[1], mDone[0], mDone[1], mResults[0], mResults[1] })
            close(fd);
    }
    // The next signal the child tells ('e' once it has ended).
    char heard()
    {
        char what = 'e';
        (void)!read(mReady[0], &what, 1);
        return what;
    }
    // True once the child told something or ended.
    bool toldOrEnded() const { return readable(mReady[0]); }
    void end()
    {
        const char byte = 1;
        if (!mEnded)
            (void)!write(mDone[1], &byte, 1);
        mEnded = true;
    }
    int results() const { return mResults[0]; }

private:
    int mReady[2] { -1, -1 };
    int mDone[2] { -1, -1 };
    int mResults[2] { -1, -1 };
    bool mEnded = false;
    std::optional<testing_support::ProcessAsUser> mChild;
};

// Times round trips of client until ended(), one every every (at once after a later answer; zero:
// again at once).
void askUntil(ForeignClient& client, AnswerTimes& times, bool withoutWaiting, Clock::duration every,
              const std::function<bool()>& ended)
{
    for (Clock::time_point next = Clock::now(); !ended();) {
        times.timeOneCall(client, withoutWaiting);
        next = std::max(next + every, Clock::now());
        std::this_thread::sleep_until(next);
    }
}

// Another user's own round trips while a phase lasts: timed in a child as that user, read back at
// the end.
class OtherUsersTimes {
public:
    // every: how often it asks (a question goes at once after a later answer); zero: again at once.
    OtherUsersTimes(uid_t uid, bool withoutWaiting, Clock::duration every = {})
        : mChild(uid, [withoutWaiting, every](const Signals& signals, int results) {
            ForeignClient mine("/bin/attack-timing-other-user", getuid());
            if (!mine.isBound()) {
                signals.tell('x');
                return 1;
            }
            signals.tell('r');
            AnswerTimes times;
            askUntil(mine, times, withoutWaiting, every, [&signals] { return signals.ended(); });
            const std::size_t count = times.milliseconds.size();
            return writeAll(results, &count, sizeof count) && writeAll(results, &times.unanswered, sizeof times.unanswered)
                    && writeAll(results, times.milliseconds.data(), count * sizeof(double))
                ? 0
                : 1;
        })
    {
        mStarted = mChild.heard() == 'r';
    }
    // Ends the timing; the times, none when the child could not time.
    AnswerTimes finish()
    {
        AnswerTimes times;
        mChild.end();
        std::size_t count = 0;
        if (!mStarted || !readAll(mChild.results(), &count, sizeof count)
            || !readAll(mChild.results(), &times.unanswered, sizeof times.unanswered))
            return times;
        times.milliseconds.resize(count);
        if (!readAll(mChild.results(), times.milliseconds.data(), count * sizeof(double)))
            times.milliseconds.clear();
        return times;
    }

private:
    ChildOfUser mChild;
    bool mStarted = false;
};

class Bench {
public:
    explicit Bench(ServiceProcess& service) : mService(service) {}

    // Times round trips for at most duration, while attack runs as nobody (none: at rest);
    // between round trips, meanwhile() runs when given.
    // With otherUser, that user times its own round trips meanwhile (a row of its own);
    // withoutWaiting, both send as our programs do (AnswerTimes::timeOneCall).
    void run(const std::string& name, Clock::duration duration, const Attack& attack,
             const std::function<void()>& meanwhile = {}, std::optional<uid_t> otherUser = {},
             bool withoutWaiting = false)
    {
        std::optional<ChildOfUser> child;
        if (attack) {
            child.emplace(testing_support::kNobody, [&attack](const Signals& signals, int /*results*/) {
                attack(signals);
                return 0;
            });
            child->heard();
        }
        // A client of its own per phase: it keeps what it receives.
        ForeignClient mine("/bin/attack-timing-client-" + std::to_string(++mPhases), geteuid());
        Phase phase;
        std::unique_ptr<OtherUsersTimes> others;
        if (otherUser)
            others = std::make_unique<OtherUsersTimes>(*otherUser, withoutWaiting);
        const bool peaks = resetPeak(mService.pid());
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + duration;
        while (Clock::now() < end && !(child && child->toldOrEnded())) {
            phase.times.timeOneCall(mine, withoutWaiting);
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
        AnswerTimes othersTimes;
        if (others)
            othersTimes = others->finish();
        child.reset();
        phase.print(name);
        if (others)
            phase.print("  the same, user " + std::to_string(*otherUser) + "'s round trips", othersTimes);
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

// Runs flood(index, signals) in processes forked from the attacking child, each until the phase ends.
Attack inProcesses(int processes, const std::function<void(int, const Signals&)>& flood)
{
    return [processes, flood](const Signals& signals) {
        std::vector<pid_t> children;
        for (int index = 0; index < processes; ++index) {
            const pid_t child = testing_support::forkSingleThreaded();
            if (child == 0) {
                flood(index, signals);
                _exit(0);
            }
            if (child > 0)
                children.push_back(child);
        }
        signals.tell('r');
        for (const pid_t child : children)
            waitpid(child, nullptr, 0);
    };
}

// Sends with send() as fast as the service takes it until the phase ends.
void untilEnded(const Signals& signals, const std::function<void()>& send)
{
    while (!signals.ended()) {
        for (int burst = 0; burst < 32; ++burst)
            send();
    }
}

const std::string kService = DispatcherRoot::kServiceRootName;

// Each process asks for the drive's name from a socket of its own and reads the answers.
void floodOfValidCommands(int index, const Signals& signals)
{
    ForeignClient flooding("/bin/flood-valid-" + std::to_string(index), getuid());
    untilEnded(signals, [&] {
        flooding.send("8", "Command_GetDeviceName");
        flooding.drain();
    });
}

// Each process asks from an unnamed socket: nothing can be answered.
void floodWithoutReplyPort(int /*index*/, const Signals& signals)
{
    const std::string text =
        DispatcherMessage("Command_GetDeviceName", {}, "8", kService, "DeviceArrayDispatcherObject", "/bin/no-port").serializedData();
    const int unnamed = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const platform::UnixSocketAddress address(DispatcherPort::socketPath(kService));
    untilEnded(signals, [&] { (void)!sendto(unnamed, text.data(), text.size(), 0, address.get(), address.length()); });
    close(unnamed);
}

// Each process asks in turn from 125 sockets of its own that never read (1,000 in all).
void floodFromUnreadSockets(int index, const Signals& signals)
{
    std::vector<std::unique_ptr<ForeignClient>> sockets;
    for (int each = 0; each < 125; ++each)
        sockets.push_back(std::make_unique<ForeignClient>(
            "/bin/flood-unread-" + std::to_string(index) + "-" + std::to_string(each), getuid()));
    std::size_t next = 0;
    untilEnded(signals, [&] { sockets[next++ % sockets.size()]->send("8", "Command_GetDeviceName"); });
}

// Each process asks for the drive's name from a socket of its own that never reads, trying again at
// once whenever the service's socket is full (a non-blocking socket in a loop).
void spinningValidCommands(int index, const Signals& signals)
{
    ForeignClient spinning("/bin/flood-spinning-" + std::to_string(index), getuid());
    untilEnded(signals, [&] { spinning.sendWithoutWaiting("8", "Command_GetDeviceName"); });
}

// Each process renames the drive again and again, reading the answers.
void floodOfRenames(int index, const Signals& signals)
{
    ForeignClient renaming("/bin/renaming-" + std::to_string(index), getuid());
    int rename = 0;
    untilEnded(signals, [&] {
        renaming.send("8", "Command_SetDeviceName", { "Flood " + std::to_string(index) + "-" + std::to_string(++rename) });
        renaming.drain();
    });
}

// Spends about duration, as a client working on what it received would.
void spend(std::chrono::microseconds duration)
{
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
    }
}

// A registered client of user uid that reads every datagram and spends about 1 ms on each, while
// the phase lasts; then, once nothing more comes, whether it hears root's own rename.
class SlowReader {
public:
    explicit SlowReader(uid_t uid)
        : mChild(uid, [](const Signals& signals, int /*results*/) {
            ForeignClient reader("/bin/slow-reader", getuid());
            if (!reader.isBound() || !reader.registerForNotifications()) {
                signals.tell('x');
                return 1;
            }
            signals.tell('r');
            const auto takeOne = [&](std::chrono::milliseconds wait) {
                const std::size_t before = reader.received().size();
                if (!reader.receiveNext(wait))
                    return false;
                spend(std::chrono::microseconds(1000) * static_cast<long>(reader.received().size() - before));
                return true;
            };
            while (!signals.ended())
                takeOne(std::chrono::milliseconds(10));
            while (takeOne(std::chrono::milliseconds(500))) {
            }
            const std::size_t renames = reader.count("Notification_DeviceNameChanged");
            signals.tell('q');
            const bool heard = reader.waitForCount("Notification_DeviceNameChanged", renames + 1, std::chrono::seconds(10));
            signals.tell(heard ? 'y' : 'n');
            return 0;
        })
    {
        mRegistered = mChild.heard() == 'r';
    }
    bool registered() const { return mRegistered; }
    // Tells the reader that the flood is over; true once it has read everything left.
    bool endAndWaitUntilQuiet()
    {
        mChild.end();
        return mRegistered && mChild.heard() == 'q';
    }
    // Whether the reader heard the rename that followed endAndWaitUntilQuiet().
    bool heardTheNextRename() { return mChild.heard() == 'y'; }

private:
    ChildOfUser mChild;
    bool mRegistered = false;
};

// A rename flood of processes (none: the readers alone) against the slow readers of root and of
// user third.
void renameFloodPhase(Bench& bench, const std::string& name, Clock::duration duration, int processes, uid_t third)
{
    SlowReader roots(0);
    SlowReader thirds(third);
    bench.run(name, duration, processes > 0 ? inProcesses(processes, floodOfRenames) : Attack(), {}, third, true);
    const bool quiet = roots.endAndWaitUntilQuiet() & thirds.endAndWaitUntilQuiet();
    ForeignClient renaming("/bin/attack-timing-root-rename", geteuid());
    const bool renamed = quiet
        && renaming.call("8", "Command_SetDeviceName", { "Root's own name" }, "Command_SetDeviceName_Result").has_value();
    const bool rootHeard = renamed && roots.heardTheNextRename();
    const bool thirdHeard = renamed && thirds.heardTheNextRename();
    std::printf("\n%s: root's reader %s, root's rename %s; user %u's reader %s, root's rename %s\n\n",
                name.c_str(), roots.registered() ? "registered" : "NOT registered", rootHeard ? "heard (not dropped)" : "NOT heard (dropped)",
                static_cast<unsigned>(third), thirds.registered() ? "registered" : "NOT registered",
                thirdHeard ? "heard (not dropped)" : "NOT heard (dropped)");
}

// The ids of the crowd: a range of subordinate ids, as many systems give each new user.
constexpr uid_t kFirstCrowdId = 100000;
constexpr int kCrowd = 300;

// Each id of the crowd sends one command without a reply port to the service's registered socket,
// all at once, from processes forked here; answers how many went.
int crowdSendsOnce()
{
    const std::string text =
        DispatcherMessage("Command_GetDeviceName", {}, "8", kService, "DeviceArrayDispatcherObject", "/bin/crowd").serializedData();
    const platform::UnixSocketAddress address(DispatcherPort::socketPath(kService));
    std::vector<testing_support::ProcessAsUser> crowd;
    crowd.reserve(kCrowd);
    for (int index = 0; index < kCrowd; ++index) {
        crowd.emplace_back(kFirstCrowdId + static_cast<uid_t>(index), [&] {
            const int unnamed = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            return sendto(unnamed, text.data(), text.size(), 0, address.get(), address.length()) > 0 ? 0 : 1;
        });
    }
    int sent = 0;
    for (testing_support::ProcessAsUser& one : crowd)
        sent += one.wait() == 0 ? 1 : 0;
    return sent;
}

// How many ids of the crowd have a socket of their own at the service.
int crowdWithOwnSockets()
{
    int count = 0;
    for (int index = 0; index < kCrowd; ++index)
        count += DispatcherPort::standingUserServiceSocket(kFirstCrowdId + static_cast<uid_t>(index)).empty() ? 0 : 1;
    return count;
}

// A fresh service; the crowd's ids each send once; then the first spinning ids of them spin on
// the registered socket while root and user third, who arrives after the crowd, time their round
// trips as our programs send them; and when third's own socket stood.
void crowdOfIdsPhase(ServiceProcess& service, Bench& bench, Clock::duration duration, uid_t third, int spinning)
{
    service.stop();
    if (!startTimedService(service))
        return;
    const Clock::time_point start = Clock::now();
    const int sent = crowdSendsOnce();
    const double crowdSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Behind the whole crowd on the registered socket: once answered, the service took them all.
    const bool taken = ForeignClient("/bin/attack-timing-behind-the-crowd", geteuid())
                           .call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result", std::chrono::seconds(30))
                           .has_value();
    const int withSockets = crowdWithOwnSockets();
    const bool thirdBefore = !DispatcherPort::standingUserServiceSocket(third).empty();

    std::vector<std::unique_ptr<ChildOfUser>> spinners;
    for (int index = 0; index < spinning; ++index) {
        spinners.push_back(std::make_unique<ChildOfUser>(kFirstCrowdId + static_cast<uid_t>(index), [](const Signals& signals, int) {
            signals.tell('r');
            spinningValidCommands(0, signals);
            return 0;
        }));
        spinners.back()->heard();
    }
    std::optional<double> thirdsSocketAfter;
    int withSocketsAfter = withSockets;
    const Clock::time_point arrival = Clock::now();
    bench.run(std::to_string(spinning) + " of " + std::to_string(kCrowd) + " ids spinning, 4242 after them",
              duration, {}, [&] {
                  withSocketsAfter = crowdWithOwnSockets();
                  if (!thirdsSocketAfter && !DispatcherPort::standingUserServiceSocket(third).empty())
                      thirdsSocketAfter = std::chrono::duration<double, std::milli>(Clock::now() - arrival).count();
              }, third, true);
    spinners.clear();
    const bool rootsStands = !DispatcherPort::standingUserServiceSocket(0).empty();
    std::printf("\n%d ids each sent once (%d went, in %.2f s; %s): %d of them had a socket of their own, user %u %s;\n"
                "user %u's own socket stood %s after it began asking under %d spinning ids; at the phase's end %d ids "
                "had one; root's socket %s\n\n",
                kCrowd, sent, crowdSeconds, taken ? "all taken" : "NOT all taken in 30 s", withSockets,
                static_cast<unsigned>(third), thirdBefore ? "had one already" : "had none", static_cast<unsigned>(third),
                thirdsSocketAfter ? (std::to_string(static_cast<long>(*thirdsSocketAfter)) + " ms").c_str() : "NEVER",
                spinning, withSocketsAfter, rootsStands ? "stood" : "DID NOT STAND");
}

// Who shares the service: a crowd of ids without an account beside root, user 4242 (given an
// account for these phases: see withAccountOf) and uid 1 (an account on every system).
constexpr uid_t kAccountUser = 1;
constexpr auto kAskEvery = std::chrono::milliseconds(10);

// What each id of the crowd does.
enum class CrowdDoes {
    BurnProcessorTime,    // the control: the same processes, only busy
    SpinOnTheRegistered,  // valid commands without waiting, again at once when the socket is full
    SpinOnTheirOwn,       // the same through their own socket at the service (the registered one while they have none)
    WaitOnTheirOwn,       // the same, each send waiting until the socket takes it
};

// A private view of the user database in which user has an account, for this process and what it
// starts from now on (the service among them): a mount namespace of its own where a copy of
// /etc/passwd with that entry is bound over it. Nothing outside this process changes. False when
// the system does not let it.
bool withAccountOf(uid_t user, const std::string& folder)
{
    if (platform::userNameOf(user))
        return true;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string copy = folder + "/passwd-with-" + std::to_string(user);
    {
        std::ifstream original("/etc/passwd");
        std::ofstream written(copy);
        written << original.rdbuf() << "bench" << user << ":x:" << user << ":" << user
                << ":bench user:/nonexistent:/usr/sbin/nologin\n";
        if (!written.flush())
            return false;
    }
    chmod(copy.c_str(), 0644);
    return mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 && platform::userNameOf(user).has_value();
}

// Ids from kFirstCrowdId on, each in a process of its own that sets up, then waits for go() and does
// what the phase says until the object goes, their phase's time and a margin have passed (an alarm
// ends each of them whatever it waits for), or they are told to end. Each tells, once, when it was
// first answered. They are one person's processes: all in one session of their own, as their
// login or their container gives them, which the kernel gives one share of the processor.
class Crowd {
public:
    Crowd(int ids, CrowdDoes does, Clock::duration lasting)
    {
        if (pipe(mReady) != 0 || pipe(mGo) != 0 || pipe(mEnd) != 0 || pipe(mAnswered) != 0)
            return;
        const auto alarmAfter = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(lasting).count() + 20);
        mSession = testing_support::forkSingleThreaded();
        if (mSession == 0)
            _exit(leadTheSession(ids, does, alarmAfter));
        for (int* end : { &mReady[1], &mGo[0], &mEnd[0], &mAnswered[1] }) {
            close(*end);
            *end = -1;
        }
        char told = 0;
        for (int id = 0; id < ids && read(mReady[0], &told, 1) == 1; ++id)
            mReadyCount += told == 'r' ? 1 : 0;
    }
    ~Crowd()
    {
        end();
        for (int fd : { mReady[0], mReady[1], mGo[0], mGo[1], mEnd[0], mEnd[1], mAnswered[0], mAnswered[1] })
            close(fd);
    }
    int ready() const { return mReadyCount; }
    // Every id that is ready begins at once: a byte for each (any child forked meanwhile holds the
    // pipe open, so its end would not be seen).
    void go()
    {
        const std::string bytes(static_cast<std::size_t>(mReadyCount), 'g');
        (void)!writeAll(mGo[1], bytes.data(), bytes.size());
    }
    // Tells every id to end and waits for them; when an id was first answered, if one was.
    std::optional<Clock::time_point> end()
    {
        close(mEnd[1]);
        mEnd[1] = -1;
        if (mSession > 0) {
            while (waitpid(mSession, nullptr, 0) < 0 && errno == EINTR) {
            }
            mSession = -1;
        }
        std::optional<Clock::time_point> first;
        for (Clock::rep at = 0; mAnswered[0] >= 0 && readAll(mAnswered[0], &at, sizeof at);) {
            const Clock::time_point when { Clock::duration(at) };
            first = first ? std::min(*first, when) : when;
        }
        close(mAnswered[0]);
        mAnswered[0] = -1;
        return first;
    }

private:
    // In the session's leader (root, dying with the bench): starts the ids, lets go of every pipe
    // and, once told to end, ends them.
    int leadTheSession(int ids, CrowdDoes does, unsigned alarmAfter)
    {
        if (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            return 1;
        std::vector<testing_support::ProcessAsUser> members;
        members.reserve(static_cast<std::size_t>(ids));
        for (uid_t id = kFirstCrowdId; id < kFirstCrowdId + static_cast<uid_t>(ids); ++id) {
            members.emplace_back(id, [this, does, alarmAfter] {
                alarm(alarmAfter);
                close(mGo[1]);
                close(mEnd[1]);  // so that the end is told by the last one closing
                return runId(does);
            });
        }
        for (int fd : { mReady[0], mReady[1], mGo[0], mGo[1], mEnd[1], mAnswered[0], mAnswered[1] })
            close(fd);
        char none = 0;
        while (read(mEnd[0], &none, 1) < 0 && errno == EINTR) {
        }
        members.clear();  // ends and waits for each
        return 0;
    }
    bool ended() const { return readable(mEnd[0]); }
    // Tells that this id is ready and waits, without using the processor, for go() or the end.
    void readyAndWaitForGo() const
    {
        (void)!write(mReady[1], "r", 1);
        char none = 0;
        (void)!read(mGo[0], &none, 1);
    }
    int runId(CrowdDoes does)
    {
        if (does == CrowdDoes::BurnProcessorTime) {
            readyAndWaitForGo();
            for (volatile unsigned long spent = 0; !ended();) {
                for (int step = 0; step < 100000; ++step)
                    spent = spent + 1;
            }
            return 0;
        }
        ForeignClient client("/bin/crowd", getuid());
        if (!client.isBound()) {
            (void)!write(mReady[1], "x", 1);
            return 1;
        }
        readyAndWaitForGo();
        const std::string registered = DispatcherPort::socketPath(kService);
        std::string own;
        bool answered = false;
        for (long sends = 0; !ended(); ++sends) {
            if (does != CrowdDoes::SpinOnTheRegistered && (sends & 255) == 0)
                own = DispatcherPort::standingUserServiceSocket(getuid());
            const std::string& path = own.empty() ? registered : own;
            if (does == CrowdDoes::WaitOnTheirOwn)
                client.sendTo(path, "8", "Command_GetDeviceName");
            else
                client.sendWithoutWaitingTo(path, "8", "Command_GetDeviceName");
            // Reads only until its first answer: then its socket fills, as an attacker's would.
            if (!answered && (sends & 15) == 0 && client.drain() > 0 && client.count("Command_GetDeviceName_Result") > 0) {
                answered = true;
                const Clock::rep at = Clock::now().time_since_epoch().count();
                (void)!writeAll(mAnswered[1], &at, sizeof at);
            }
        }
        return 0;
    }

    int mReady[2] { -1, -1 };
    int mGo[2] { -1, -1 };
    int mEnd[2] { -1, -1 };
    int mAnswered[2] { -1, -1 };
    int mReadyCount = 0;
    pid_t mSession = -1;
};

// One asker's row: answers a second, median, worst and lost.
void printAsker(const std::string& phase, const std::string& who, AnswerTimes& times, double seconds,
                const std::string& crowdAnswered)
{
    std::printf("| %-34s | %-6s | %7.1f | %9.2f | %9.1f | %4d | %-22s |\n", phase.c_str(), who.c_str(),
                seconds > 0 ? static_cast<double>(times.milliseconds.size()) / seconds : 0.0, times.median(), times.worst(),
                times.unanswered, crowdAnswered.c_str());
}

// A fresh service; ids of the crowd do what the phase says while root, user third and uid 1 each
// ask every 10 ms, as our programs send, for duration.
void sharesPhase(ServiceProcess& service, const std::string& name, int ids, CrowdDoes does, Clock::duration duration, uid_t third)
{
    service.stop();
    if (!startTimedService(service))
        return;
    ForeignClient roots("/bin/attack-timing-shares-root", geteuid());
    AnswerTimes warmUp;
    warmUp.timeOneCall(roots, true);
    Crowd crowd(ids, does, duration);
    OtherUsersTimes thirds(third, true, kAskEvery);
    OtherUsersTimes accounts(kAccountUser, true, kAskEvery);
    const Clock::time_point start = Clock::now();
    const ProcessorUse serviceBefore = ProcessorUse::of(service.pid());
    const ProcessorUse askerBefore = ProcessorUse::of(getpid());
    crowd.go();
    AnswerTimes rootsTimes;
    askUntil(roots, rootsTimes, true, kAskEvery, [&] { return Clock::now() - start >= duration; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const ProcessorUse serviceUse = ProcessorUse::of(service.pid()) - serviceBefore;
    const ProcessorUse askerUse = ProcessorUse::of(getpid()) - askerBefore;
    AnswerTimes thirdsTimes = thirds.finish();
    AnswerTimes accountsTimes = accounts.finish();
    const std::optional<Clock::time_point> firstAnswer = crowd.end();
    std::string crowdAnswered = does == CrowdDoes::BurnProcessorTime ? "-" : "NONE in the phase";
    if (firstAnswer)
        crowdAnswered = std::to_string(std::chrono::duration<double>(*firstAnswer - start).count()).substr(0, 5) + " s";
    const std::string phase = std::to_string(ids) + " ids (" + std::to_string(crowd.ready()) + " ready): " + name;
    printAsker(phase, "root", rootsTimes, seconds, crowdAnswered);
    printAsker("", std::to_string(third), thirdsTimes, seconds, "");
    printAsker("", std::to_string(kAccountUser), accountsTimes, seconds, "");
    std::printf("|   service: %.1f %% of a processor, waited for one %.1f ms a second (%.2f ms a slice); root's asker waited %.1f ms a second (%.2f ms a slice)\n",
                serviceUse.runMs / seconds / 10, serviceUse.waitMs / seconds,
                serviceUse.slices > 0 ? serviceUse.waitMs / static_cast<double>(serviceUse.slices) : 0.0, askerUse.waitMs / seconds,
                askerUse.slices > 0 ? askerUse.waitMs / static_cast<double>(askerUse.slices) : 0.0);
}

void sharesPhases(ServiceProcess& service, Clock::duration duration, uid_t third)
{
    std::printf("\n| %-34s | %-6s | %7s | %9s | %9s | %4s | %-22s |\n", "phase (each asks every 10 ms)", "who",
                "answ./s", "median ms", "worst ms", "lost", "a crowd id 1st answered");
    std::printf("|---|---|---:|---:|---:|---:|---|\n");
    for (const int ids : { 64, 1000 }) {
        sharesPhase(service, "control: burning processor time", ids, CrowdDoes::BurnProcessorTime, duration, third);
        sharesPhase(service, "spinning on the registered socket", ids, CrowdDoes::SpinOnTheRegistered, duration, third);
        sharesPhase(service, "spinning on their own sockets", ids, CrowdDoes::SpinOnTheirOwn, duration, third);
        sharesPhase(service, "waiting in sends on their own", ids, CrowdDoes::WaitOnTheirOwn, duration, third);
    }
}

// How many of a burst of count "Command_GetDeviceName" questions, sent back to back by user, each
// send waiting until the socket takes it, are answered: through user's own socket at the service
// (onTheirOwn) or the registered socket. -1 when user could not ask.
long burstAnswered(uid_t user, long count, bool onTheirOwn)
{
    ChildOfUser child(user, [count, onTheirOwn](const Signals& signals, int results) {
        ForeignClient asking("/bin/attack-timing-burst", getuid());
        // A first question makes the service give this user a socket of their own.
        if (!asking.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result")) {
            signals.tell('x');
            return 1;
        }
        std::string path = DispatcherPort::socketPath(kService);
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(5); onTheirOwn && Clock::now() < end;) {
            const std::string own = DispatcherPort::standingUserServiceSocket(getuid());
            if (!own.empty()) {
                path = own;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (onTheirOwn && path == DispatcherPort::socketPath(kService)) {
            signals.tell('x');
            return 1;
        }
        signals.tell('r');
        const std::size_t before = asking.count("Command_GetDeviceName_Result");
        for (long sent = 0; sent < count; ++sent)
            asking.sendTo(path, "8", "Command_GetDeviceName");
        // The answers: all, or those that come before a second passes without one.
        while (asking.count("Command_GetDeviceName_Result") - before < static_cast<std::size_t>(count)
               && asking.receiveNext(std::chrono::seconds(1))) {
        }
        const long answered = static_cast<long>(asking.count("Command_GetDeviceName_Result") - before);
        return writeAll(results, &answered, sizeof answered) ? 0 : 1;
    });
    if (child.heard() != 'r')
        return -1;
    long answered = -1;
    return readAll(child.results(), &answered, sizeof answered) ? answered : -1;
}

void burstTable(ServiceProcess& service, uid_t third)
{
    constexpr long kBursts[] = { 256, 257, 1000 };
    std::printf("\n| %-50s | %10s | %10s | %10s |\n", "a burst of Command_GetDeviceName, answered of", "256", "257", "1000");
    std::printf("|---|---:|---:|---:|\n");
    struct Row {
        std::string name;
        uid_t user;
        bool onTheirOwn;
    };
    const Row rows[] = {
        { "user " + std::to_string(third) + " (an account), on their own socket", third, true },
        { "user " + std::to_string(third) + " (an account), on the registered socket", third, false },
        { "id " + std::to_string(kFirstCrowdId) + " (the crowd), on their own socket", kFirstCrowdId, true },
        { "id " + std::to_string(kFirstCrowdId) + " (the crowd), on the registered socket", kFirstCrowdId, false },
    };
    for (const Row& row : rows) {
        std::printf("| %-50s |", row.name.c_str());
        for (const long count : kBursts) {
            service.stop();  // each burst on a fresh service
            if (!startTimedService(service))
                return;
            std::printf(" %10ld |", burstAnswered(row.user, count, row.onTheirOwn));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);  // a child that has ended is told to end all the same
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string only = argc > 3 ? argv[3] : "";
    if (geteuid() != 0 || seconds <= 0 || rounds <= 0 || (argc > 3 && only != "crowd" && only != "burst")) {
        std::fprintf(stderr, "usage: run as root: service_attack_timing [SECONDS] [ROUNDS] [crowd|burst]\n");
        return 2;
    }
    for (uid_t id = kFirstCrowdId; id < kFirstCrowdId + 1000; ++id) {
        if (platform::userNameOf(id)) {
            std::fprintf(stderr, "id %u has an account here: the crowd's ids must have none\n", static_cast<unsigned>(id));
            return 1;
        }
    }
    const rlimit descriptors { 4096, 4096 };
    setrlimit(RLIMIT_NOFILE, &descriptors);
    Sandbox sandbox;
    ServiceProcess service(timingScenario());
    if (!startTimedService(service))
        return 1;
    const auto phase = std::chrono::seconds(seconds);
    Bench bench(service);

    std::printf("| %-44s | %5s | %7s | %9s | %9s | %9s | %4s | %4s | %8s | %8s |\n", "phase (root's round trips)", "s",
                "answers", "median ms", "p90 ms", "worst ms", ">1 s", "none", "peak MiB", "last MiB");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const uid_t third = testing_support::kThirdUser;
    // The phases of people beside a crowd: user 4242 has an account in them.
    const auto sharesAndBursts = [&](bool shares, bool bursts) {
        if (!withAccountOf(third, sandbox.folder())) {
            std::fprintf(stderr, "user %u could not be given an account here\n", static_cast<unsigned>(third));
            return 1;
        }
        if (shares)
            sharesPhases(service, phase, third);
        if (bursts)
            burstTable(service, third);
        return 0;
    };
    if (only == "crowd") {
        crowdOfIdsPhase(service, bench, phase, third, 8);
        crowdOfIdsPhase(service, bench, phase, third, 64);
        return sharesAndBursts(true, false);
    }
    if (only == "burst")
        return sharesAndBursts(false, true);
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
    // From here on root and user 4242 send as our programs do: without waiting, through their own
    // socket at the service, and again later while it is full.
    bench.run("at rest, user 4242 asking too", phase, {}, {}, third, true);
    bench.run("8 processes: valid commands", phase, inProcesses(8, floodOfValidCommands), {}, third, true);
    bench.run("8 processes: no reply port", phase, inProcesses(8, floodWithoutReplyPort), {}, third, true);
    bench.run("8 processes: 1,000 never-reading sockets", phase, inProcesses(8, floodFromUnreadSockets), {}, third, true);
    bench.run("8 processes spinning: valid commands", phase, inProcesses(8, spinningValidCommands), {}, third, true);
    bench.run("16 processes spinning: valid commands", phase, inProcesses(16, spinningValidCommands), {}, third, true);
    renameFloodPhase(bench, "slow readers of root and 4242, no flood", phase, 0, third);
    renameFloodPhase(bench, "3 processes renaming, slow readers", std::chrono::seconds(15), 3, third);
    bench.run("at rest again", phase, {});
    crowdOfIdsPhase(service, bench, phase, third, 8);
    crowdOfIdsPhase(service, bench, phase, third, 64);
    return sharesAndBursts(true, true);
}
