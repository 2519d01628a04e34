// launcher_bench: "GetActionsList" and "GetEventAction" run as whole processes, as the manager
// runs them (output read through a pipe), against a program that does nothing, in one run. The
// launcher runs inside a stand-in manager bundle in a private system root with the backup
// application and both partner products installed; the drive asked about is already in the store.
// Each benchmark runs in five repetitions, interleaved at random with the others so that a
// busy machine weighs on all of them alike; at the end the ratios of the medians to the empty
// program are printed, for the wall time and for the CPU time the processes used ("child CPU").
#include "platform/SystemRoot.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string gLauncher;

void writeFile(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, permissions);
}

void installApplication(const fs::path& applications, const std::string& name, const std::string& identifier)
{
    const fs::path bundle = applications / (name + ".app");
    writeFile(bundle / "Contents/Info.plist",
        "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
            + "</string><key>CFBundleExecutable</key><string>" + name + "</string></dict></plist>\n");
    writeFile(bundle / "Contents/MacOS" / name, "#!/bin/sh\n", fs::perms(0755));
}

// A private HOME and system root; answers the folder.
std::string prepareWorld()
{
    std::string folder = (fs::temp_directory_path() / "zerva-launcher-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot create the bench folder");
    const fs::path root = fs::path(folder) / "root";
    const fs::path home = fs::path(folder) / "home";
    setenv("HOME", home.c_str(), 1);
    setenv("ZERVA_ROOT", root.c_str(), 1);
    const fs::path applications = root / "Applications";
    installApplication(applications, "Zerva Drivestead", "com.zerva.drivestead");
    installApplication(applications, "Zerva Backup", "com.zerva.zervabackup");
    installApplication(applications, "Savrano Pro", "com.kaltor.savranopro");
    installApplication(applications, "Copiola", "com.kaltor.copiola");
    installApplication(applications, "Other Tool", "com.example.other");
    gLauncher = (applications / "Zerva Drivestead.app/Contents/MacOS/zerva_ea_launcher").string();
    fs::copy_file(LAUNCHER_PATH, gLauncher);
    writeFile(home / "Library/Preferences/com.zerva.eventsactions.launcher.plist",
        "<plist version=\"1.0\"><dict><key>SER1</key><dict><key>Event_ButtonClicked_Long</key><dict>"
        "<key>action</key><string>com.zerva.EventsActions.drivestead</string>"
        "<key>options</key><string>LockUnlock</string></dict></dict></dict></plist>\n");
    return folder;
}

// Runs program with arguments, reads its output to the end and waits for it.
void runProcess(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv { const_cast<char*>(program.c_str()) };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    size_t bytes = 0;
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        char buffer[4096];
        for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;)
            bytes += static_cast<size_t>(count);
        close(output[0]);
        if (spawned != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto micros = [](const timeval& time) { return time.tv_sec * 1e6 + time.tv_usec; };
    const double childCpu = micros(after.ru_utime) + micros(after.ru_stime) - micros(before.ru_utime) - micros(before.ru_stime);
    state.counters["child CPU us"] = benchmark::Counter(childCpu, benchmark::Counter::kAvgIterations);
    state.counters["output bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void EmptyProgram(benchmark::State& state)
{
    runProcess(state, EMPTY_PROGRAM_PATH, {});
}

void GetActionsList(benchmark::State& state)
{
    runProcess(state, gLauncher, { "GetActionsList" });
}

void GetEventAction(benchmark::State& state)
{
    runProcess(state, gLauncher, { "GetEventAction", "SER1", "Event_ButtonClicked_Long", "encrypted" });
}

// Keeps the medians of wall time and child CPU time per benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            wall[run.run_name.function_name] = run.GetAdjustedRealTime();
            const auto cpu = run.counters.find("child CPU us");
            if (cpu != run.counters.end())
                childCpu[run.run_name.function_name] = cpu->second.value;
        }
    }
    std::map<std::string, double> wall;
    std::map<std::string, double> childCpu;
};

void printRatios(const char* what, const std::map<std::string, double>& values)
{
    const auto empty = values.find("EmptyProgram");
    if (empty == values.end() || empty->second <= 0)
        return;
    for (const char* name : { "GetActionsList", "GetEventAction" }) {
        const auto found = values.find(name);
        if (found != values.end())
            std::printf("%s / EmptyProgram (%s, medians) = %.2f (goal: at most 2)\n", name, what, found->second / empty->second);
    }
}

}  // namespace

BENCHMARK(EmptyProgram)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(GetActionsList)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(GetEventAction)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

int main(int argc, char** argv)
{
    const std::string folder = prepareWorld();
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios("wall time", reporter.wall);
    printRatios("child CPU", reporter.childCpu);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
