// How the service finds users while another local user fills and churns the ports folder, with
// the real status item program (KZRStatusItem, offscreen) started as root and as users without an
// account (4242, 4243, ...: each start a user the service has not heard of yet).
//
//   service_user_scan_timing [STARTS] [SECONDS] [all|starts|churn|accounts]
//       (as root; defaults: 5 starts per user and phase, 20 s per churn phase, every phase)
//
// 1. In a private system root and on the real system's layout (ZERVA_ROOT unset: /var/run/zerva
//    and /run/user; only when no service runs there, and what the bench made there is removed
//    after), with 20,000 folders "user-<N>" of nobody's in the ports folder: each start's time until
//    its device list holds all 12 drives (its "Device is now available" lines) and whether its
//    first datagram to the service reached its user's own socket there (a probe loaded into the
//    program tells the path, and how long after the program touched its namespace folder that was:
//    the worst is shown as "waited"), while 16 processes of nobody only burn the processor (the
//    control) and while they spin on the service's registered socket, the two phases taking turns
//    start by start. The names are planted after the service started, so their changes reach it.
// 2. In a private system root with 1,000,000 names of nobody's in the ports folder, while one
//    process of nobody, then eight (enough to overflow the system's queue of changes), make and
//    remove folders there without pause (a new name each time): root's
//    answer times, asked every 10 ms as our programs send, and the service's processor time over
//    the phase divided by its wall time (its user and system time from /proc), beside the same
//    without the churn.
// 3. Users with an account: in a private system root, while 16 processes of nobody make, touch
//    and remove folders in the ports folder without pause (the system's queue of changes then
//    overflows for any reader at the service's pace: the bench counts how often for one of its
//    own), the status item started as uid 1 (an account) and as new users without one, whether its
//    first datagram went to its user's own socket; then a running program of 4242's (a port that
//    asks every 10 ms) while 16 processes of nobody spin on the registered socket: the time from a
//    restart of the service (its new socket standing) to the program's first answer.
// 4. What a socket for each account costs: the service started with the system's accounts and
//    with 4,096 (the most it takes; a user database of that many bound over /etc/passwd in a
//    mount namespace of the bench's own): its descriptors, its resident memory, the kernel's
//    memory for sockets (/proc/slabinfo), and root's answer times at rest.
// Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/Accounts.h"
#include "platform/FolderEvents.h"
#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrives = 12;
constexpr int kFloodProcesses = 16;
constexpr int kPlantedNames = 20000;
constexpr int kCrowdedNames = 1000000;
// The most accounts the service gives sockets to at start (NamespaceUsersWatch::kMostAccounts).
constexpr std::size_t kMostAccounts = 4096;

std::string serviceScenario()
{
    std::vector<service::DriveRecord> drives { service::makeDrive(service::DriveFamily::Standard, "8", 4) };
    for (int index = 1; index < kDrives; ++index)
        drives.push_back(service::makeDrive(service::DriveFamily::Standard, "drive" + std::to_string(index), index + 4));
    return ServiceProcess::writeScenario(drives);
}

// Nobody's processes, forked at once and idle until run(true), then spinning on the service's
// registered socket (spin) or only burning the processor until run(false), and so on, until the
// object goes.
class NobodysProcesses {
public:
    NobodysProcesses(int processes, bool spin)
        : mState(static_cast<std::atomic<int>*>(
              mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
        new (mState) std::atomic<int>(kIdle);
        for (int index = 0; index < processes; ++index) {
            mChildren.emplace_back(testing_support::kNobody, [state = mState, index, spin] {
                std::optional<ForeignClient> spinning;
                if (spin)
                    spinning.emplace("/bin/user-scan-spinning-" + std::to_string(index), getuid());
                volatile unsigned long burnt = 0;
                for (int now = state->load(); now != kEnd; now = state->load()) {
                    if (now == kIdle) {
                        usleep(1000);
                        continue;
                    }
                    for (int burst = 0; burst < 32; ++burst) {
                        if (spinning)
                            spinning->sendWithoutWaiting("8", "Command_GetDeviceName");
                        else
                            for (int step = 0; step < 20000; ++step)
                                burnt = burnt + 1;
                    }
                }
                return 0;
            });
        }
    }
    ~NobodysProcesses()
    {
        mState->store(kEnd);
        for (auto& child : mChildren)
            child.wait();
        munmap(mState, sizeof(std::atomic<int>));
    }
    void run(bool on) { mState->store(on ? kRunning : kIdle); }

private:
    static constexpr int kIdle = 0;
    static constexpr int kRunning = 1;
    static constexpr int kEnd = 2;
    std::atomic<int>* mState;
    std::vector<testing_support::ProcessAsUser> mChildren;
};

// Makes count names "user-<N>" of nobody's in ports (folders, or empty files), N from first on,
// with processes working side by side; false when nobody could not.
bool plantAsNobody(const std::string& ports, long first, long count, bool folders, int processes = 8)
{
    std::vector<testing_support::ProcessAsUser> planters;
    for (int part = 0; part < processes; ++part) {
        planters.emplace_back(testing_support::kNobody, [=] {
            for (long index = part; index < count; index += processes) {
                const std::string name = ports + "/user-" + std::to_string(first + index);
                const int made = folders ? mkdir(name.c_str(), 0755) : open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
                if (made < 0 && errno != EEXIST)
                    return testing_support::kNobodyUnavailable;
                if (!folders && made >= 0)
                    close(made);
            }
            return 0;
        });
    }
    bool planted = true;
    for (auto& planter : planters)
        planted = planter.wait() == 0 && planted;
    return planted;
}

struct ProgramStart {
    double listedMs = -1;  // negative: not every drive within 30 s
    bool ownSocket = false;
    std::string firstSend;
    double waitedMs = 0;  // from the touch of its namespace folder to its first datagram; 0 without a touch
};

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Starts the status item program as user (its own home folder, offscreen, the probe loaded),
// waits until it lists every drive, and ends it.
ProgramStart startStatusItem(uid_t user, const std::string& probe, int round)
{
    const std::string home = Sandbox::current().folder() + "/home-" + std::to_string(user) + "-" + std::to_string(round);
    std::filesystem::create_directories(home);
    chown(home.c_str(), user, user);
    const std::string output = home + "/statusitem.log";
    const std::string program = testing_support::buildFolder() + "/KZRStatusItem.app/Contents/MacOS/KZRStatusItem";
    std::vector<std::string> environment { "HOME=" + home, "QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" + probe,
                                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus", "PATH=/usr/bin:/bin" };
    if (const char* root = getenv("ZERVA_ROOT"))
        environment.push_back(std::string("ZERVA_ROOT=") + root);
    std::vector<char*> envp;
    for (std::string& each : environment)
        envp.push_back(each.data());
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(program.c_str()), nullptr };

    const Clock::time_point start = Clock::now();
    const pid_t pid = testing_support::forkToExec();
    if (pid == 0) {
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log < 0 || fchown(log, user, user) != 0 || dup2(log, STDERR_FILENO) < 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0
            || setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(127);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    ProgramStart measured;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        const std::string text = testing_support::readFile(output);
        if (countOf(text, "Device is now available") >= kDrives) {
            measured.listedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const std::string text = testing_support::readFile(output);
    const std::size_t told = text.find("first service send: ");
    if (told != std::string::npos) {
        measured.firstSend = text.substr(told + 20, text.find('\n', told) - told - 20);
        const std::size_t after = measured.firstSend.find(" (");
        if (after != std::string::npos)
            measured.waitedMs = std::atof(measured.firstSend.c_str() + after + 2);
        measured.firstSend = measured.firstSend.substr(0, measured.firstSend.find(' '));
        const std::string suffix = "-" + std::to_string(user);
        measured.ownSocket = measured.firstSend.size() > suffix.size() && measured.firstSend.ends_with(suffix);
    }
    if (!measured.ownSocket)
        std::fprintf(stderr, "user %u: first datagram to %s; the program wrote:\n%s\n", static_cast<unsigned>(user),
                     measured.firstSend.empty() ? "(none)" : measured.firstSend.c_str(), text.substr(0, 4000).c_str());
    kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 5000)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return measured;
}

// The starts of one user in one phase: the device list's times, and how the first datagrams went.
struct PhaseStarts {
    std::vector<double> listed;
    std::vector<double> waited;
    int unlisted = 0;
    int own = 0;

    void add(const ProgramStart& measured)
    {
        if (measured.listedMs < 0)
            ++unlisted;
        else
            listed.push_back(measured.listedMs);
        own += measured.ownSocket ? 1 : 0;
        waited.push_back(measured.waitedMs);
    }
    void print(const std::string& phase, const std::string& users) const
    {
        std::printf("| %-44s | %-11s | %6zu | %9.1f | %9.1f | %4d | %9d | %9.1f |\n", phase.c_str(), users.c_str(),
                    listed.size() + static_cast<std::size_t>(unlisted), medianOf(listed),
                    listed.empty() ? 0 : *std::max_element(listed.begin(), listed.end()), unlisted, own,
                    waited.empty() ? 0 : *std::max_element(waited.begin(), waited.end()));
    }
};

// The status item's starts in the current layout (ZERVA_ROOT set or not), with 20,000 planted
// names: round by round, root's and a new user's while nobody's processes only burn the
// processor, then root's and another new user's while they spin, so that the changing load of the
// machine weighs alike on both phases.
bool runStartPhases(const std::string& layout, int starts, uid_t& nextUser, const std::string& probe)
{
    ServiceProcess service(serviceScenario());
    service.recordOwnCommands(false);
    if (!startTimedService(service))
        return false;
    const std::string ports = platform::systemPath("/var/run/zerva");
    if (!plantAsNobody(ports, 100000, kPlantedNames, true)) {
        std::fprintf(stderr, "nobody cannot plant names in %s\n", ports.c_str());
        return false;
    }
    NobodysProcesses burning(kFloodProcesses, false);
    NobodysProcesses spinning(kFloodProcesses, true);
    PhaseStarts measured[2][2];  // [spinning][a new user]
    std::string newUsers[2];
    static int round = 0;
    for (int index = 0; index < starts; ++index) {
        for (const bool spin : { false, true }) {
            burning.run(!spin);
            spinning.run(spin);
            measured[spin][0].add(startStatusItem(0, probe, ++round));
            newUsers[spin] += (index == 0 ? "" : ",") + std::to_string(nextUser);
            measured[spin][1].add(startStatusItem(nextUser++, probe, ++round));
        }
    }
    burning.run(false);
    spinning.run(false);
    for (const bool spin : { false, true }) {
        const std::string phase = layout + (spin ? ": 16 processes spinning" : ": 16 processes burning (control)");
        measured[spin][0].print(phase, "root");
        measured[spin][1].print(phase, "new users");
    }
    std::printf("(new users: %s while burning, %s while spinning)\n", newUsers[0].c_str(), newUsers[1].c_str());
    return true;
}

// The processor time of process pid so far, in seconds (user and system, from /proc).
double processorSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Root's answers, asked every 10 ms for seconds, and the service's share of a processor meanwhile.
void askMeanwhile(const std::string& phase, ServiceProcess& service, ForeignClient& asking, int seconds)
{
    AnswerTimes times;
    const double before = processorSeconds(service.pid());
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        times.timeOneCall(asking, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (processorSeconds(service.pid()) - before) / wall;
    std::printf("| %-44s | %7zu | %9.2f | %9.2f | %9.1f | %6zu | %4d | %10.3f |\n", phase.c_str(), times.milliseconds.size(),
                times.median(), times.p90(), times.worst(), times.longerThan(100), times.unanswered, share);
}

// Makes and removes folders of new names in ports without pause, as nobody, from processes
// processes (each its own names), until stopped.
class Churn {
public:
    // touch: each name is also touched kTouchesPerName times between its making and its removal.
    static constexpr int kTouchesPerName = 32;
    Churn(const std::string& ports, int processes, bool touch = false)
        : mStop(Sandbox::current().folder() + "/stop-churn")
    {
        mMade = static_cast<std::atomic<long>*>(mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (mMade) std::atomic<long>(0);
        std::filesystem::remove_all(mStop);
        mChildren.reserve(static_cast<std::size_t>(processes));
        for (int process = 0; process < processes; ++process) {
            const long first = 5000000 + 1000000L * process;
            mChildren.emplace_back(testing_support::kNobody, [ports, first, touch, stop = mStop, made = mMade] {
                for (long index = 0; (index & 1023) != 0 || access(stop.c_str(), F_OK) != 0; ++index) {
                    const std::string name = ports + "/user-" + std::to_string(first + index % 1000000);
                    if (mkdir(name.c_str(), 0755) != 0)
                        continue;
                    for (int times = 0; touch && times < kTouchesPerName; ++times)
                        utimensat(AT_FDCWD, name.c_str(), nullptr, 0);
                    if (rmdir(name.c_str()) == 0)
                        ++*made;
                }
                return 0;
            });
        }
    }
    ~Churn()
    {
        std::filesystem::create_directories(mStop);
        for (testing_support::ProcessAsUser& child : mChildren)
            child.wait();
        munmap(mMade, sizeof(std::atomic<long>));
    }
    // How many names were made and removed so far.
    long made() const { return mMade->load(); }

private:
    std::atomic<long>* mMade = nullptr;
    std::string mStop;
    std::vector<testing_support::ProcessAsUser> mChildren;
};

// The real system's layout while the object lives: ZERVA_ROOT unset. usable() is false when a
// service may run there already. What the bench made there is removed at the end: the ports folder
// when it was not there before, else the names the bench planted and its users' folders.
class RealLayout {
public:
    RealLayout()
        : mRoot(getenv("ZERVA_ROOT") ? getenv("ZERVA_ROOT") : "")
    {
        std::error_code error;
        mHadPorts = std::filesystem::exists(kPorts, error);
        struct stat status {};
        const std::string service = std::string(kPorts) + "/system/" + DispatcherPort::sha1Hex(DispatcherRoot::kServiceRootName);
        mUsable = lstat(service.c_str(), &status) != 0;
        if (mUsable)
            unsetenv("ZERVA_ROOT");
    }
    ~RealLayout()
    {
        if (!mUsable)
            return;
        std::error_code error;
        if (!mHadPorts) {
            std::filesystem::remove_all(kPorts, error);
        } else {
            for (long index = 0; index < kPlantedNames; ++index)
                std::filesystem::remove(std::string(kPorts) + "/user-" + std::to_string(100000 + index), error);
            for (uid_t user = testing_support::kThirdUser; user < testing_support::kThirdUser + 100; ++user)
                std::filesystem::remove_all(std::string(kPorts) + "/user-" + std::to_string(user), error);
        }
        setenv("ZERVA_ROOT", mRoot.c_str(), 1);
    }
    bool usable() const { return mUsable; }

private:
    static constexpr const char* kPorts = "/var/run/zerva";
    std::string mRoot;
    bool mHadPorts = false;
    bool mUsable = false;
};

bool runChurnPhases(int seconds)
{
    ServiceProcess service(serviceScenario());
    service.recordOwnCommands(false);
    if (!startTimedService(service))
        return false;
    const std::string ports = platform::systemPath("/var/run/zerva");
    const Clock::time_point planting = Clock::now();
    if (!plantAsNobody(ports, 1000000, kCrowdedNames, false))
        return false;
    std::printf("(1,000,000 names planted in %.1f s)\n", std::chrono::duration<double>(Clock::now() - planting).count());
    std::printf("| %-44s | %7s | %9s | %9s | %9s | %6s | %4s | %10s |\n", "phase (root asks every 10 ms)", "answers", "median ms",
                "p90 ms", "worst ms", ">100ms", "none", "service CPU");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    ForeignClient asking("/bin/user-scan-asking", 0);
    askMeanwhile("1,000,000 names: at rest", service, asking, seconds);
    for (const int processes : { 1, 8 }) {
        Churn churn(ports, processes);
        askMeanwhile("1,000,000 names: " + std::to_string(processes) + " of nobody make and remove names", service,
                     asking, seconds);
        std::printf("(nobody made and removed %.0f names a second)\n", double(churn.made()) / seconds);
    }
    return true;
}

// A reader of the ports folder's changes at the service's pace, on a thread of its own while the
// object lives: one read of platform::FolderEvents::kMostBytesPerRead bytes every 50 ms, from a
// queue of its own as large as the service's; counts the reads that found that the system had
// dropped changes.
class PacedReader {
public:
    explicit PacedReader(const std::string& ports)
        : mChanges({ ports }, IN_CREATE | IN_MOVED_TO | IN_ATTRIB)
        , mThread([this] {
            while (!mStop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                mOverflowed += mChanges.read().overflowed ? 1 : 0;
                ++mReads;
            }
        })
    {
    }
    ~PacedReader()
    {
        mStop.store(true);
        mThread.join();
    }
    std::string summary() const { return std::to_string(mOverflowed.load()) + " of " + std::to_string(mReads.load()); }

private:
    platform::FolderEvents mChanges;
    std::atomic<bool> mStop { false };
    std::atomic<int> mOverflowed { 0 };
    std::atomic<int> mReads { 0 };
    std::thread mThread;
};

// A running program of user's: a port that asks the service for drive 8's name every 10 ms and
// notes, in memory shared with the bench, when its last answer came; until the object goes.
class RunningProgram {
public:
    explicit RunningProgram(uid_t user)
        : mShared(static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
        new (mShared) Shared();
        mChild.emplace(user, [shared = mShared] {
            const std::string name = "/bin/user-scan-running";
            shared->lastSend.store(-2);
            DispatcherPort port(name, std::chrono::milliseconds(0));
            if (!port.isRegistered())
                return 1;
            shared->lastSend.store(-3);
            const std::string question = DispatcherMessage("Command_GetDeviceName", {}, "8", DispatcherRoot::kServiceRootName,
                                                           "DeviceArrayDispatcherObject", name)
                                             .serializedData();
            while (!shared->stop.load()) {
                shared->lastSend.store(static_cast<int>(port.send(DispatcherRoot::kServiceRootName, question, {}).result));
                for (const auto until = Clock::now() + std::chrono::milliseconds(10); Clock::now() < until;) {
                    pollfd readable { port.descriptor(), POLLIN, 0 };
                    poll(&readable, 1, 2);
                    std::string text;
                    DispatcherReplyPort from;
                    while (port.receive(text, from)) {
                        shared->received.fetch_add(1);
                        if (text.find("Command_GetDeviceName_Result") != std::string::npos)
                            shared->lastAnswer.store(Clock::now().time_since_epoch().count());
                    }
                }
            }
            return 0;
        });
    }
    ~RunningProgram()
    {
        mShared->stop.store(true);
        mChild.reset();
        munmap(mShared, sizeof(Shared));
    }
    // What its last send answered (a DispatcherSendResult), and how many datagrams it took.
    std::string state() const
    {
        return "last send " + std::to_string(mShared->lastSend.load()) + ", " + std::to_string(mShared->received.load())
            + " datagrams taken";
    }
    // Waits until an answer came after since; its time, none within 30 s.
    std::optional<Clock::time_point> answerAfter(Clock::time_point since) const
    {
        for (const auto end = since + std::chrono::seconds(30); Clock::now() < end;) {
            const Clock::time_point last { Clock::duration(mShared->lastAnswer.load()) };
            if (last > since)
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

private:
    struct Shared {
        std::atomic<Clock::rep> lastAnswer { 0 };
        std::atomic<bool> stop { false };
        std::atomic<int> lastSend { -1 };
        std::atomic<int> received { 0 };
    };
    Shared* mShared;
    std::optional<testing_support::ProcessAsUser> mChild;
};

bool runAccountPhases(int starts, uid_t& nextUser, const std::string& probe)
{
    constexpr uid_t kAccount = 1;
    constexpr int kOverflowProcesses = 16;
    {
        ServiceProcess service(serviceScenario());
        service.recordOwnCommands(false);
        if (!startTimedService(service))
            return false;
        const std::string ports = platform::systemPath("/var/run/zerva");
        Churn churn(ports, kOverflowProcesses, true);
        const Clock::time_point churning = Clock::now();
        std::optional<PacedReader> reader;
        reader.emplace(ports);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the queue fills first
        std::printf("| %-44s | %-11s | %6s | %9s | %9s | %4s | %9s | %9s |\n", "phase (status item's device list)", "user",
                    "starts", "listed ms", "worst ms", "none", "own first", "waited ms");
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
        PhaseStarts account;
        PhaseStarts fresh;
        std::string newUsers;
        static int round = 1000;
        for (int index = 0; index < starts; ++index) {
            account.add(startStatusItem(kAccount, probe, ++round));
            newUsers += (index == 0 ? "" : ",") + std::to_string(nextUser);
            fresh.add(startStatusItem(nextUser++, probe, ++round));
        }
        account.print("ports folder overflowing: 16 of nobody churn", "uid 1");
        fresh.print("ports folder overflowing: 16 of nobody churn", "new users");
        const std::string overflowed = reader->summary();
        reader.reset();
        std::printf("(new users without an account: %s; %d processes of nobody made, touched %d times and removed %.0f "
                    "names a second; a reader at the service's pace found the queue overflowed in %s reads)\n",
                    newUsers.c_str(), kOverflowProcesses, Churn::kTouchesPerName,
                    double(churn.made()) / std::chrono::duration<double>(Clock::now() - churning).count(), overflowed.c_str());
    }

    ServiceProcess service(serviceScenario());
    service.recordOwnCommands(false);
    if (!startTimedService(service))
        return false;
    NobodysProcesses spinning(kFloodProcesses, true);
    RunningProgram program(testing_support::kThirdUser);
    if (!program.answerAfter(Clock::now() - std::chrono::seconds(1))) {
        std::fprintf(stderr, "4242's running program got no answer (%s)\n", program.state().c_str());
        return false;
    }
    spinning.run(true);
    std::vector<double> afterStart;
    std::vector<double> afterStop;
    int unanswered = 0;
    for (int index = 0; index < starts; ++index) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Clock::time_point stopped = Clock::now();
        service.stop();
        if (!startTimedService(service))
            return false;
        const Clock::time_point started = Clock::now();
        const std::optional<Clock::time_point> answered = program.answerAfter(started);
        if (!answered) {
            ++unanswered;
            continue;
        }
        afterStart.push_back(std::chrono::duration<double, std::milli>(*answered - started).count());
        afterStop.push_back(std::chrono::duration<double, std::milli>(*answered - stopped).count());
    }
    spinning.run(false);
    std::printf("\n| %-58s | %8s | %9s | %9s | %4s |\n", "4242's running program, 16 of nobody spinning", "restarts",
                "median ms", "worst ms", "none");
    std::printf("|---|---:|---:|---:|---:|\n");
    std::printf("| %-58s | %8d | %9.1f | %9.1f | %4d |\n", "first answer after the new service's socket stood", starts,
                medianOf(afterStart), afterStart.empty() ? 0 : *std::max_element(afterStart.begin(), afterStart.end()),
                unanswered);
    std::printf("| %-58s | %8d | %9.1f | %9.1f | %4d |\n", "first answer after the stop was asked", starts, medianOf(afterStop),
                afterStop.empty() ? 0 : *std::max_element(afterStop.begin(), afterStop.end()), unanswered);
    return true;
}

// The kernel's bytes for the objects of the slab caches named (active objects times their size).
long long slabBytes(const std::vector<std::string>& caches)
{
    std::ifstream slabinfo("/proc/slabinfo");
    std::string line;
    long long bytes = 0;
    while (std::getline(slabinfo, line)) {
        std::istringstream fields(line);
        std::string name;
        long long active = 0;
        long long total = 0;
        long long size = 0;
        if ((fields >> name >> active >> total >> size) && std::find(caches.begin(), caches.end(), name) != caches.end())
            bytes += active * size;
    }
    return bytes;
}

// A field of /proc/<pid>/status in KiB ("VmRSS").
long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

std::size_t descriptorsOf(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
         entry.increment(error))
        ++count;
    return count;
}

// The service with accounts accounts (the system's, and as many more of new ids from 300000 as
// make that many): its start, descriptors, memory and root's answers at rest. In a child of the
// bench with a mount namespace of its own, so that the user database bound over /etc/passwd is
// seen by the service alone.
void measureAccounts(std::size_t accounts, int seconds)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    const std::vector<uid_t> real = platform::accountUsers(kMostAccounts);
    if (accounts > real.size()) {
        const std::string database = Sandbox::current().folder() + "/passwd-" + std::to_string(accounts);
        {
            std::ofstream written(database);
            written << testing_support::readFile("/etc/passwd");
            for (std::size_t index = real.size(); index < accounts; ++index)
                written << "bench" << index << ":x:" << 300000 + index << ":" << 300000 + index << "::/nonexistent:/usr/sbin/nologin\n";
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount(database.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
            std::printf("(cannot bind a user database of %zu accounts: %s)\n", accounts, std::strerror(errno));
            _exit(1);
        }
    }
    const std::size_t seen = platform::accountUsers(kMostAccounts).size();
    const std::vector<std::string> socketCaches { "UNIX", "sock_inode_cache", "UNIX-STREAM" };
    const long long slabBefore = slabBytes(socketCaches);
    ServiceProcess service(serviceScenario());
    service.recordOwnCommands(false);
    const Clock::time_point start = Clock::now();
    if (!startTimedService(service))
        _exit(1);
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string last = DispatcherPort::userServiceSocketPath(static_cast<uid_t>(300000 + accounts - 1));
    for (const auto end = Clock::now() + std::chrono::seconds(30); accounts > real.size() && access(last.c_str(), F_OK) != 0
         && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t descriptors = descriptorsOf(service.pid());
    const long rss = statusKiB(service.pid(), "VmRSS");
    const long long slab = slabBytes(socketCaches) - slabBefore;
    std::printf("| %8zu accounts: start %7.1f ms | %11zu | %12ld | %13.0f |\n", seen, startMs, descriptors, rss,
                double(slab) / 1024.0);
    ForeignClient asking("/bin/user-scan-accounts", 0);
    askMeanwhile(std::to_string(seen) + " accounts: root asks at rest", service, asking, seconds);
    std::fflush(stdout);
    _exit(0);
}

void runAccountCosts(int seconds)
{
    std::printf("\n| %-35s | %11s | %12s | %13s |\n", "service with", "descriptors", "resident KiB", "slab KiB (+)");
    std::printf("|---|---:|---:|---:|\n");
    std::printf("(each row is followed by root's answer times, asked every 10 ms for %d s: answers, median, p90, worst, "
                ">100 ms, none, service CPU)\n",
                seconds);
    measureAccounts(0, seconds);
    measureAccounts(kMostAccounts, seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int starts = argc > 1 ? std::atoi(argv[1]) : 5;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string phases = argc > 3 ? argv[3] : "all";
    if (geteuid() != 0 || starts <= 0 || seconds <= 0
        || (phases != "all" && phases != "starts" && phases != "churn" && phases != "accounts")) {
        std::fprintf(stderr, "usage: run as root: service_user_scan_timing [STARTS] [SECONDS] [all|starts|churn|accounts]\n");
        return 2;
    }
    Sandbox sandbox;
    const std::string probe = FIRST_SERVICE_SEND_PROBE;
    uid_t nextUser = testing_support::kThirdUser;
    if (phases == "churn")
        return runChurnPhases(seconds) ? 0 : 1;
    if (phases == "accounts") {
        if (!runAccountPhases(starts, nextUser, probe))
            return 1;
        runAccountCosts(seconds);
        return 0;
    }
    std::printf("| %-44s | %-11s | %6s | %9s | %9s | %4s | %9s | %9s |\n", "phase (status item's device list)", "user",
                "starts", "listed ms", "worst ms", "none", "own first", "waited ms");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    if (!runStartPhases("private root", starts, nextUser, probe))
        return 1;
    {
        const RealLayout real;
        if (!real.usable())
            std::printf("(real layout left out: a service's socket stands in /var/run/zerva/system)\n");
        else if (!runStartPhases("real layout", starts, nextUser, probe))
            return 1;
    }
    std::printf("\n");
    if (phases == "starts")
        return 0;
    if (!runChurnPhases(seconds) || !runAccountPhases(starts, nextUser, probe))
        return 1;
    runAccountCosts(seconds);
    return 0;
}
