// What another user's files in the launch folder cost root's button presses:
//
//   service_press_timing [FILES] [SECONDS]      (as root)
//
// Starts the service in a sandbox with a drive that has a shortcut button ("9") and the launch
// folder as the installation leaves it; user 4242 is at the machine (the seat's state file), and
// 4242's launch agent runs as a watcher (--watch), as the systemd user unit runs it. Two phases
// of SECONDS (default 20) each: at rest, and with FILES (default 1,000,000) empty files of nobody's
// in the launch folder (made beforehand by 8 processes of nobody) while a further process of nobody
// adds files without pause. In each phase root presses the button ("Control_PressButton") every
// 500 ms and asks drive "8" its name every 10 ms meanwhile, and the bench prints each press's
// answer time, the answer times of root's questions (median, worst, lost), how many of the
// presses' commands 4242's agent ran and the slowest of them from press to run, and the service's
// resident memory at rest and at its peak.
// Last, with a user at the machine whose agent never runs, a press's file is aged past its
// lifetime in root's record, the service restarted and the button pressed again: the bench says
// whether the old file went. Not a test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "launcher/mac/CommandFileRecord.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/ActiveSeatUser.h"
#include "platform/FolderListing.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "service/DriveRecord.h"
#include "service/ServiceNames.h"
#include "service/TestControl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kUserWithoutAgent = 4343;
constexpr int kFillers = 8;

// A mark that children of other users see: a file in the sandbox.
class Mark {
public:
    explicit Mark(const std::string& name) : mPath(Sandbox::current().folder() + "/" + name) {}
    void set() const { std::ofstream(mPath).put('1'); }
    void clear() const { unlink(mPath.c_str()); }
    bool isSet() const { return access(mPath.c_str(), F_OK) == 0; }

private:
    std::string mPath;
};

std::string userFolder(const std::string& name, uid_t owner)
{
    const std::string folder = Sandbox::current().folder() + "/" + name;
    platform::makeFolders(folder, 0700);
    if (chown(folder.c_str(), owner, owner) != 0)
        std::perror(folder.c_str());
    return folder;
}

void writeText(const std::string& path, const std::string& text)
{
    platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755);
    std::ofstream(path, std::ios::trunc) << text;
}

// The manager's application with the recording stand-in as its launcher, where the agent finds it.
void installManagerApplication()
{
    const std::string contents = platform::systemPath("/Applications/Zerva Drivestead.app/Contents");
    writeText(contents + "/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>com.zerva.drivestead</string>"
        "<key>CFBundleExecutable</key><string>Zerva Drivestead</string></dict></plist>\n");
    const std::string launcher = contents + "/MacOS/" + kLauncherExecutableName;
    platform::makeFolders(contents + "/MacOS", 0755);
    fs::copy_file(testing_support::buildFolder() + "/tests/launcherclient/recording_launcher", launcher,
                  fs::copy_options::overwrite_existing);
    fs::permissions(launcher, static_cast<fs::perms>(0755));
}

void setUserAtTheMachine(uid_t user)
{
    writeText(platform::seatStatePath(), "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=" + std::to_string(user) + "\nUIDS=" + std::to_string(user) + "\n");
}

// 4242's agent as a watcher, until stop is set.
int agentLoop(const std::string& home, const std::string& tmp, const Mark& stop)
{
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string agent = testing_support::buildFolder() + "/common/launcher/launcher-agent/zerva_ea_launcher_agent";
    char* const arguments[] = { const_cast<char*>(agent.c_str()), const_cast<char*>("--watch"), nullptr };
    pid_t watcher = -1;
    if (posix_spawn(&watcher, agent.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return 1;
    while (!stop.isSet())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
    return 0;
}

// Makes count empty files of this user's in the launch folder, named prefix and a number.
int makeFiles(const std::string& prefix, long count)
{
    const int folder = open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 1;
    for (long index = 0; index < count; ++index) {
        const int file = openat(folder, (prefix + std::to_string(index)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file >= 0)
            close(file);
    }
    close(folder);
    return 0;
}

// Adds files to the launch folder without pause until stop is set; answers how many it made.
int floodFiles(const Mark& stop)
{
    testing_support::raceAtLowestPriority();
    const int folder = open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 1;
    for (long index = 0; !stop.isSet(); ++index) {
        for (int burst = 0; burst < 256; ++burst, ++index) {
            const int file = openat(folder, ("flood-" + std::to_string(index)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0)
                close(file);
        }
    }
    close(folder);
    return 0;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when unreadable.
long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return 0;
}

// When each of the launcher runs recorded in tmp happened, earliest first.
std::vector<fs::file_time_type> launcherCalls(const std::string& tmp)
{
    std::error_code error;
    std::vector<fs::file_time_type> calls;
    for (fs::directory_iterator entry(tmp + "/launcher-calls", error), end; !error && entry != end; entry.increment(error))
        calls.push_back(entry->last_write_time(error));
    std::sort(calls.begin(), calls.end());
    return calls;
}

struct PhaseResult {
    std::vector<fs::file_time_type> pressedAt;
    std::vector<double> pressMilliseconds;
    int pressesRefused = 0;
    AnswerTimes questions;
    long restKiB = 0;
    long peakKiB = 0;
};

// Root's presses every 500 ms and questions every 10 ms for seconds, the service's memory sampled
// at each question.
PhaseResult measure(ServiceProcess& service, int seconds)
{
    PhaseResult result;
    result.restKiB = statusKiB(service.pid(), "VmRSS");
    // The peak counts from here (VmHWM starts again at the resident size).
    std::ofstream("/proc/" + std::to_string(service.pid()) + "/clear_refs") << "5";
    std::atomic<bool> ended { false };
    std::atomic<long> peak { result.restKiB };
    std::thread asking([&] {
        ForeignClient client("/bin/press-timing-questions", geteuid());
        while (!ended) {
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(10);
            result.questions.timeOneCall(client, true);
            peak = std::max(peak.load(), statusKiB(service.pid(), "VmRSS"));
            std::this_thread::sleep_until(next);
        }
    });
    ForeignClient presser("/bin/press-timing-presses", geteuid(), "press-timing");
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(500);
        const Clock::time_point start = Clock::now();
        result.pressedAt.push_back(fs::file_time_type::clock::now());
        const auto answer = presser.call(service::kTestControlObject, service::kControlPressButton, { "9", "click" },
                                         std::string(service::kControlPressButton) + "_Result", std::chrono::seconds(30));
        if (answer && !answer->getArguments().empty() && answer->getArguments()[0] == "1")
            result.pressMilliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++result.pressesRefused;
        std::this_thread::sleep_until(next);
    }
    ended = true;
    asking.join();
    result.peakKiB = std::max(peak.load(), statusKiB(service.pid(), "VmHWM"));
    return result;
}

// Waits until count launcher runs are recorded in tmp, at most 10 s.
void waitForRuns(const std::string& tmp, size_t count)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (launcherCalls(tmp).size() < count && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The slowest time in seconds from a press to the run of its command, pairing the presses and the
// runs after them in order (the agent runs them in the order they come); -1 when some never ran.
double slowestUntilRun(const std::vector<fs::file_time_type>& pressedAt, const std::vector<fs::file_time_type>& ran)
{
    if (ran.size() < pressedAt.size())
        return -1;
    double slowest = 0;
    for (size_t index = 0; index < pressedAt.size(); ++index)
        slowest = std::max(slowest, std::chrono::duration<double>(ran[index] - pressedAt[index]).count());
    return slowest;
}

void printPhase(const char* name, PhaseResult& result, const std::vector<fs::file_time_type>& ran)
{
    const long commandsRan = static_cast<long>(ran.size());
    const double untilRun = slowestUntilRun(result.pressedAt, ran);
    std::vector<double>& presses = result.pressMilliseconds;
    std::sort(presses.begin(), presses.end());
    const double pressMedian = presses.empty() ? 0 : presses[presses.size() / 2];
    const double pressWorst = presses.empty() ? 0 : presses.back();
    std::printf("| %-38s | %6zu | %8.1f | %8.1f | %4d | %7ld | %8.2f | %9zu | %7.2f | %8.1f | %4d | %8.1f | %8.1f |\n", name,
                presses.size(), pressMedian, pressWorst, result.pressesRefused, commandsRan, untilRun,
                result.questions.milliseconds.size(), result.questions.median(), result.questions.worst(),
                result.questions.unanswered, result.restKiB / 1024.0, result.peakKiB / 1024.0);
}

// Moves every entry of root's record back by more than the lifetime, as if written long ago.
void ageRootsRecord()
{
    const std::string path = CommandFileRecord::rootRecordPath();
    std::ifstream in(path);
    std::ostringstream aged;
    const long long back = std::chrono::duration_cast<std::chrono::seconds>(kRootCommandFileLifetime).count() + 60;
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        aged << (std::atoll(line.substr(0, blank).c_str()) - back) << line.substr(blank) << '\n';
    }
    in.close();
    std::ofstream(path, std::ios::trunc) << aged.str();
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long files = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (geteuid() != 0 || files < 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: run as root: service_press_timing [FILES] [SECONDS]\n");
        return 2;
    }
    Sandbox sandbox;
    ServiceProcess service(ServiceProcess::writeScenario({ service::makeDrive(service::DriveFamily::Standard, "8", 4),
        service::makeDrive(service::DriveFamily::Usb3WithButton, "9", 5) }));
    service.recordOwnCommands(false);
    if (!startTimedService(service))
        return 1;
    platform::makeFolders(launchFolderPath(), 0755);
    chmod(launchFolderPath().c_str(), kLaunchFolderMode);
    installManagerApplication();
    setUserAtTheMachine(testing_support::kThirdUser);
    const std::string home = userFolder("home-4242", testing_support::kThirdUser);
    const std::string tmp = userFolder("tmp-4242", testing_support::kThirdUser);
    const Mark stopAgent("stop-agent"), stopFlood("stop-flood");

    std::printf("| phase | presses | median ms | worst ms | refused | commands run | slowest until run s | questions | median ms | worst ms | lost | rest MiB | peak MiB |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    {
        testing_support::ProcessAsUser agents(testing_support::kThirdUser, [&] { return agentLoop(home, tmp, stopAgent); });
        PhaseResult rest = measure(service, seconds);
        waitForRuns(tmp, rest.pressMilliseconds.size());
        stopAgent.set();
        agents.wait();
        printPhase("at rest", rest, launcherCalls(tmp));
    }
    stopAgent.clear();
    const size_t callsBefore = launcherCalls(tmp).size();

    const Clock::time_point fillStart = Clock::now();
    {
        std::vector<testing_support::ProcessAsUser> fillers;
        fillers.reserve(kFillers);
        for (int filler = 0; filler < kFillers; ++filler)
            fillers.emplace_back(testing_support::kNobody, [&] { return makeFiles("fill-" + std::to_string(filler) + "-", files / kFillers); });
        for (testing_support::ProcessAsUser& filler : fillers)
            filler.wait();
    }
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
    {
        testing_support::ProcessAsUser agents(testing_support::kThirdUser, [&] { return agentLoop(home, tmp, stopAgent); });
        testing_support::ProcessAsUser flood(testing_support::kNobody, [&] { return floodFiles(stopFlood); });
        PhaseResult attacked = measure(service, seconds);
        waitForRuns(tmp, callsBefore + attacked.pressMilliseconds.size());
        stopFlood.set();
        flood.wait();
        stopAgent.set();
        agents.wait();
        char name[80];
        std::snprintf(name, sizeof name, "%ld files of nobody's, nobody adding", files);
        std::vector<fs::file_time_type> ran = launcherCalls(tmp);
        ran.erase(ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(std::min(callsBefore, ran.size())));
        printPhase(name, attacked, ran);
    }
    long inFolder = 0;
    {
        const int folder = open(launchFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        platform::visitFolder(folder, [&](const char*) { ++inFolder; });
        close(folder);
    }
    std::printf("prefill of %ld files took %.1f s; the launch folder holds %ld entries at the end\n", files, fillSeconds, inFolder);

    // A user at the machine whose agent never runs: root's file for them expires, also after a
    // restart of the service.
    setUserAtTheMachine(kUserWithoutAgent);
    ForeignClient presser("/bin/press-timing-expiry", geteuid(), "press-timing");
    const auto pressOnce = [&] {
        const auto answer = presser.call(service::kTestControlObject, service::kControlPressButton, { "9", "click" },
                                         std::string(service::kControlPressButton) + "_Result", std::chrono::seconds(30));
        return answer && !answer->getArguments().empty() && answer->getArguments()[0] == "1";
    };
    const bool pressed = pressOnce();
    std::string given;
    for (const RecordedCommandFile& file : CommandFileRecord::read(CommandFileRecord::rootRecordPath(), 0)) {
        if (file.user == kUserWithoutAgent)
            given = launchFolderPath() + "/" + file.name;
    }
    const bool givenThere = !given.empty() && access(given.c_str(), F_OK) == 0;
    ageRootsRecord();
    service.stop();
    const bool restarted = startTimedService(service);
    const bool pressedAgain = restarted && pressOnce();
    const bool gone = !given.empty() && access(given.c_str(), F_OK) != 0;
    std::printf("a file given to user %u, whose agent never ran: %s; after its lifetime and a restart of the service, "
                "the next press %s\n",
                static_cast<unsigned>(kUserWithoutAgent), pressed && givenThere ? "written" : "NOT WRITTEN",
                !pressedAgain ? "FAILED" : gone ? "removed it" : "LEFT IT");
    return 0;
}
