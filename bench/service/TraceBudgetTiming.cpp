// What one user's rename flood costs the traces of the device service and of other users' programs:
//
//   service_trace_budget [SECONDS] [KEEP_FOLDER]      (as root)
//
// Starts the service in a sandbox with 12 drives and switches tracing on for every program
// ("Command_EnableLogs" "1"), then the real programs, offscreen: root's status item and manager
// (ZERVA_COMPONENTS_IN_PLACE=1) and user 4242's status item, each user's trace in
// ~/Library/Logs/ZervaDrivestead.log of that user's HOME. Once their starts have settled, user 4242
// renames drive "9" ("4242 before"); then 3 processes of nobody rename drive "8" as fast as
// the service takes it for SECONDS (default 60). After 5 s of it root and 4242 each rename a drive
// and send a locale that is refused. Before the flood, nobody registers 64 clients and removes their
// sockets; root renames a drive, and 1 s later sends a refused locale. Prints, for each trace, its
// growth during the flood, its lines at the start, and whether each line of root's and 4242's is
// written. With KEEP_FOLDER, the lines of each start are kept there (without date and process id),
// with the three traces, to compare two builds: run it once with ZERVA_BUILD_DIR naming the other build's folder. Not a
// test: run it by hand.
#include "AnswerTimes.h"
#include "tests/service/ForeignClient.h"
#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrives = 12;
constexpr const char* kRefusedLocale = "not a tag!";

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
    void waitFor() const
    {
        while (!isSet())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    std::string mPath;
};

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A trace file with its older file.
struct Trace {
    std::string path;
    std::uintmax_t size() const { return sizeOf(path) + sizeOf(path + ".1"); }
    std::string text() const { return testing_support::readFile(path + ".1") + testing_support::readFile(path); }
    bool renewed() const { return std::filesystem::exists(path + ".1"); }
};

// A user's HOME, theirs, where the status item does not open the manager for each drive and the
// manager's first start has been (which would switch tracing off).
std::string prepareHome(const std::string& home, uid_t uid)
{
    for (const char* folder : { "", "/Library", "/Library/Logs", "/Library/Preferences" }) {
        platform::makeFolders(home + folder, 0755);
        if (chown((home + folder).c_str(), uid, uid) != 0)
            std::perror("chown");
    }
    const std::string preferences = home + "/Library/Preferences/com.zerva.drivestead.plist";
    testing_support::writeFile(preferences,
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                               "\t<key>OpenKZROnNewDevice</key>\n\t<false/>\n"
                               "\t<key>DidInitializePrefs</key>\n\t<true/>\n</dict>\n</plist>\n",
                               0644);
    if (chown(preferences.c_str(), uid, uid) != 0)
        std::perror("chown");
    return home + "/Library/Logs/ZervaDrivestead.log";
}

std::string statusItemPath()
{
    return testing_support::buildFolder() + "/KZRStatusItem.app/Contents/MacOS/KZRStatusItem";
}

std::string managerPath()
{
    return testing_support::buildFolder() + "/Zerva Drivestead.app/Contents/MacOS/Zerva Drivestead";
}

// A program to start with this process's environment, offscreen, without a system bus, in HOME
// home; everything it needs is made before the fork, so a child of a threaded process may exec it.
class ProgramLaunch {
public:
    ProgramLaunch(std::string program, const std::string& home, std::string output)
        : mProgram(std::move(program)), mOutput(std::move(output))
    {
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "QT_QPA_PLATFORM" && name != "DBUS_SYSTEM_BUS_ADDRESS"
                && name != "ZERVA_COMPONENTS_IN_PLACE" && name != "XDG_RUNTIME_DIR")
                mEnvironment.push_back(entry);
        }
        mEnvironment.push_back("HOME=" + home);
        mEnvironment.push_back("QT_QPA_PLATFORM=offscreen");
        mEnvironment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus");
        mEnvironment.push_back("ZERVA_COMPONENTS_IN_PLACE=1");
        for (std::string& entry : mEnvironment)
            mPointers.push_back(entry.data());
        mPointers.push_back(nullptr);
        mArguments = { mProgram.data(), nullptr };
    }

    // Execs the program, its output (but its trace) appended to the output file; returns only
    // when it could not.
    void exec() const
    {
        const int file = open(mOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file >= 0) {
            dup2(file, STDOUT_FILENO);
            dup2(file, STDERR_FILENO);
        }
        execve(mProgram.c_str(), mArguments.data(), mPointers.data());
    }

    // Starts it as root.
    pid_t start() const
    {
        const pid_t child = testing_support::forkToExec();
        if (child == 0) {
            exec();
            _exit(127);
        }
        return child;
    }

private:
    std::string mProgram;
    std::string mOutput;
    std::vector<std::string> mEnvironment;
    std::vector<char*> mPointers;
    std::vector<char*> mArguments;
};

// User 4242's own commands: a rename before the flood, and at the step a rename and a refused locale.
int commandsOf4242(const Mark& after, const Mark& end)
{
    ForeignClient client("/bin/trace-budget-4242", getuid());
    client.send("9", "Command_SetDeviceName", { "4242 before" });
    after.waitFor();
    client.send("9", "Command_SetDeviceName", { "4242 after" });
    client.send("", "Command_SetLocale", { kRefusedLocale });
    while (!end.isSet()) {
        client.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A process of nobody renaming drive "8" as fast as the service takes it, reading the answers.
int renamer(int index, const Mark& start, const Mark& end)
{
    ForeignClient renaming("/bin/trace-budget-renaming-" + std::to_string(index), getuid());
    start.waitFor();
    for (int rename = 0; !end.isSet();) {
        for (int burst = 0; burst < 32; ++burst) {
            renaming.send("8", "Command_SetDeviceName", { "Flood " + std::to_string(index) + "-" + std::to_string(++rename) });
            renaming.drain();
        }
    }
    return 0;
}

// Nobody registers 64 clients, each at a socket of its own, and removes them all.
int vanishingClients(const Mark& go)
{
    go.waitFor();
    std::vector<std::unique_ptr<ForeignClient>> clients;
    for (int client = 0; client < 64; ++client) {
        clients.push_back(std::make_unique<ForeignClient>("/bin/trace-budget-vanished-" + std::to_string(client), getuid()));
        if (!clients.back()->registerForNotifications())
            return 1;
    }
    return 0;  // the sockets go with the clients
}

// The lines of a trace that process wrote, without their date and process id (pointers too).
std::vector<std::string> linesOf(const std::string& text, const std::string& process)
{
    static const std::regex prefix(R"(^\S+ \S+ (.*)\[\d+\] (.*)$)");
    static const std::regex pointer("0x[0-9a-f]+");
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        if (std::regex_match(line, match, prefix) && match[1] == process)
            lines.push_back(std::regex_replace(match[2].str(), pointer, "0x..."));
    }
    return lines;
}

// Waits until the trace at path has not grown for a second, at most limit.
void waitUntilSettled(const std::vector<const Trace*>& traces, std::chrono::seconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    std::uintmax_t last = 0;
    Clock::time_point lastChange = Clock::now();
    while (Clock::now() < end) {
        std::uintmax_t now = 0;
        for (const Trace* trace : traces)
            now += trace->size();
        if (now != last) {
            last = now;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange > std::chrono::seconds(2) && now > 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// How many lines of text hold both pieces.
int linesWithBoth(const std::string& text, const std::string& one, const std::string& other)
{
    int found = 0;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        found += line.find(one) != std::string::npos && line.find(other) != std::string::npos ? 1 : 0;
    return found;
}

const char* writtenOrNot(const std::string& text, const std::string& line)
{
    return text.find(line) != std::string::npos ? "written" : "NOT written";
}

void keep(const std::string& folder, const std::string& name, const std::vector<std::string>& lines)
{
    if (folder.empty())
        return;
    std::ofstream file(folder + "/" + name);
    for (const std::string& line : lines)
        file << line << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string keepFolder = argc > 2 ? argv[2] : "";
    if (geteuid() != 0 || seconds <= 5) {
        std::fprintf(stderr, "usage: run as root: service_trace_budget [SECONDS > 5] [KEEP_FOLDER]\n");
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
    const Trace serviceTrace { platform::homePath("Library/Logs/zerva_kz_service.log") };
    ForeignClient rootClient("/bin/trace-budget-root", geteuid());
    rootClient.send("", "Command_EnableLogs", { "1" });
    while (!std::filesystem::exists(serviceTrace.path))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const std::string rootHome = sandbox.home();
    const std::string thirdHome = sandbox.folder() + "/home-4242";
    const Trace rootTrace { prepareHome(rootHome, 0) };
    const Trace thirdTrace { prepareHome(thirdHome, testing_support::kThirdUser) };
    const std::string output = sandbox.folder() + "/programs.out";

    // Every child of another user is started before anything else runs beside this thread.
    const Mark after("after-5-s"), floodStarted("flood-started"), floodEnded("flood-ended"), vanish("vanish");
    std::vector<testing_support::ProcessAsUser> children;
    children.reserve(5);
    const ProgramLaunch thirdItem(statusItemPath(), thirdHome, thirdHome + "/statusitem.out");
    children.emplace_back(testing_support::kThirdUser, [&] {
        thirdItem.exec();
        return 127;
    });
    const pid_t rootItem = ProgramLaunch(statusItemPath(), rootHome, output).start();
    waitUntilSettled({ &rootTrace }, std::chrono::seconds(20));
    const pid_t rootManager = ProgramLaunch(managerPath(), rootHome, output).start();
    waitUntilSettled({ &rootTrace, &thirdTrace }, std::chrono::seconds(60));

    const std::string rootStart = rootTrace.text();
    const std::string thirdStart = thirdTrace.text();
    const std::vector<std::string> startLines[] = { linesOf(rootStart, "KZRStatusItem"), linesOf(rootStart, "Zerva Drivestead"),
                                                    linesOf(thirdStart, "KZRStatusItem") };
    keep(keepFolder, "root-statusitem-start.txt", startLines[0]);
    keep(keepFolder, "root-manager-start.txt", startLines[1]);
    keep(keepFolder, "4242-statusitem-start.txt", startLines[2]);

    children.emplace_back(testing_support::kThirdUser, [&] { return commandsOf4242(after, floodEnded); });
    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(10);
    while (serviceTrace.text().find("4242 before") == std::string::npos && Clock::now() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waitUntilSettled({ &rootTrace, &thirdTrace }, std::chrono::seconds(10));
    for (int index = 0; index < 3; ++index)
        children.emplace_back(testing_support::kNobody, [&, index] { return renamer(index, floodStarted, floodEnded); });
    children.emplace_back(testing_support::kNobody, [&] { return vanishingClients(vanish); });

    // Nobody's vanished clients, then root's rename and, 1 s later, root's refused locale.
    vanish.set();
    const int vanished = children.back().wait();
    const std::size_t serviceBeforeVanished = serviceTrace.text().size();
    rootClient.send("11", "Command_SetDeviceName", { "root vanished" });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    rootClient.send("", "Command_SetLocale", { "not a tag either!" });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string serviceVanished = serviceTrace.text().substr(serviceBeforeVanished);
    waitUntilSettled({ &rootTrace, &thirdTrace }, std::chrono::seconds(10));

    const std::uintmax_t before[] = { serviceTrace.size(), rootTrace.size(), thirdTrace.size() };
    const std::string rootBefore = rootTrace.text();
    floodStarted.set();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    after.set();
    rootClient.send("10", "Command_SetDeviceName", { "root after" });
    rootClient.send("", "Command_SetLocale", { kRefusedLocale });
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 5));
    floodEnded.set();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uintmax_t afterFlood[] = { serviceTrace.size(), rootTrace.size(), thirdTrace.size() };
    const std::string rootDuring = rootTrace.text().substr(rootBefore.size());
    const std::string serviceAfterFlood = serviceTrace.text();


    if (!keepFolder.empty()) {
        std::ofstream(keepFolder + "/service.log") << serviceTrace.text();
        std::ofstream(keepFolder + "/service-output.log") << service.log();
        std::ofstream(keepFolder + "/root.log") << rootTrace.text();
        std::ofstream(keepFolder + "/4242.log") << thirdTrace.text();
    }
    int failedChildren = vanished != 0;
    for (std::size_t child = 1; child + 1 < children.size(); ++child)
        failedChildren += children[child].wait() != 0;
    for (const pid_t program : { rootItem, rootManager }) {
        kill(program, SIGTERM);
        waitpid(program, nullptr, 0);
    }
    // 4242's status item is ended with children.

    std::printf("%d s of renames by 3 processes of nobody; 12 drives; root's status item and manager and 4242's status "
                "item running, tracing on (programs of %s)\n",
                seconds, testing_support::buildFolder().c_str());
    std::printf("| trace | at the start (lines) | grown during the flood (MiB) | renewed |\n|---|---:|---:|---|\n");
    const char* names[] = { "service", "root's programs", "4242's status item" };
    const Trace* traces[] = { &serviceTrace, &rootTrace, &thirdTrace };
    for (int trace = 0; trace < 3; ++trace) {
        const std::string start = trace == 0 ? std::string("-")
            : trace == 1 ? std::to_string(startLines[0].size()) + " (status item) + " + std::to_string(startLines[1].size()) + " (manager)"
                         : std::to_string(startLines[2].size());
        std::printf("| %s | %s | %.3f | %s |\n", names[trace], start.c_str(), (afterFlood[trace] - before[trace]) / 1048576.0,
                    traces[trace]->renewed() ? "yes" : "no");
    }
    std::printf("root's status item wrote %d lines and its manager %d during the flood\n",
                static_cast<int>(linesOf(rootDuring, "KZRStatusItem").size()),
                static_cast<int>(linesOf(rootDuring, "Zerva Drivestead").size()));
    std::printf("service: 4242's line from before: %s\n", writtenOrNot(serviceAfterFlood, "4242 before"));
    std::printf("service: after 5 s: 4242's rename %s, 4242's refused locale %s, root's rename %s, root's refused locale %s\n",
                writtenOrNot(serviceAfterFlood, "4242 after"),
                writtenOrNot(serviceAfterFlood, "Refused a locale that is not a language tag (10 bytes) (caused by user 4242)"),
                writtenOrNot(serviceAfterFlood, "root after"),
                writtenOrNot(serviceAfterFlood, "Refused a locale that is not a language tag (10 bytes) (caused by user 0)"));
    std::printf("service, 64 vanished clients of nobody: root's rename %s; its failed sends: %d lines of user 65534, %d of "
                "user 0; root's refused locale 1 s later %s\n",
                writtenOrNot(serviceVanished, "[root vanished] -> "),
                linesWithBoth(serviceVanished, "Can't send message to /bin/trace-budget-vanished", "(caused by user 65534)"),
                linesWithBoth(serviceVanished, "Can't send message to /bin/trace-budget-vanished", "(caused by user 0)"),
                writtenOrNot(serviceVanished, "Refused a locale that is not a language tag (17 bytes) (caused by user 0)"));
    if (failedChildren > 0)
        std::printf("%d of the other users' processes FAILED\n", failedChildren);
    return 0;
}
