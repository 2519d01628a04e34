// How the device service holds while another local user attacks it: for each attack, this user's
// answer times and the service's peak resident memory, beside the same at rest.
//
//   service_attack_timing [SECONDS] [ROUNDS] [crowd]      (as root; crowd: the last phase alone)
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
// socket of its own, and when?). Each attack but the rounds and the rename flood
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

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Another user's own round trips while a phase lasts: timed in a child as that user, read back at
// the end.
class OtherUsersTimes {
public:
    OtherUsersTimes(uid_t uid, bool withoutWaiting)
        : mChild(uid, [withoutWaiting](const Signals& signals, int results) {
            ForeignClient mine("/bin/attack-timing-other-user", getuid());
            if (!mine.isBound()) {
                signals.tell('x');
                return 1;
            }
            signals.tell('r');
            AnswerTimes times;
            while (!signals.ended())
                times.timeOneCall(mine, withoutWaiting);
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

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const bool crowdOnly = argc > 3 && std::string(argv[3]) == "crowd";
    if (geteuid() != 0 || seconds <= 0 || rounds <= 0 || (argc > 3 && !crowdOnly)) {
        std::fprintf(stderr, "usage: run as root: service_attack_timing [SECONDS] [ROUNDS] [crowd]\n");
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

    std::printf("| %-44s | %5s | %7s | %9s | %9s | %9s | %4s | %4s | %8s | %8s |\n", "phase (root's round trips)", "s",
                "answers", "median ms", "p90 ms", "worst ms", ">1 s", "none", "peak MiB", "last MiB");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const uid_t third = testing_support::kThirdUser;
    if (crowdOnly) {
        crowdOfIdsPhase(service, bench, phase, third, 8);
        crowdOfIdsPhase(service, bench, phase, third, 64);
        return 0;
    }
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
    return 0;
}
