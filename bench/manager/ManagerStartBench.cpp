// manager_start_bench: the manager "Zerva Drivestead" from process start to its main window shown
// (first paint, offscreen), against a plain Qt Widgets program showing an empty main window, in
// one run and alternating. The manager runs from its bundle with every component in place, against
// the device service stand-in holding the eight demo drives in a private system root.
//
//     manager_start_bench [rounds]        (default 15)
//
// Prints the median and the spread of both and the ratio of the medians; the goal is at most 2.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& command, int outputFd, int errorFd)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + command[0]);
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Seconds from starting program until it writes "shown"; the program is stopped afterwards.
double timeUntilShown(const std::string& program, int errorFd)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn({ program }, pipeFds[1], errorFd);
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    while (output.find("shown\n") == std::string::npos) {
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        output.append(buffer, size_t(count));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(pipeFds[0]);
    stop(pid);
    if (output.find("shown\n") == std::string::npos)
        throw std::runtime_error(program + " ended without showing its window");
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string serviceSocket(const fs::path& root)
{
    // The service root's socket: <root>/var/run/zerva/system/<sha1 of its name>.
    const fs::path folder = root / "var/run/zerva/system";
    if (!fs::is_directory(folder))
        return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_socket())
            return entry.path();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    std::string folder = (fs::temp_directory_path() / "zerva-manager-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    const fs::path root = fs::path(folder) / "root";
    const fs::path home = fs::path(folder) / "home";
    fs::create_directories(root);
    fs::create_directories(home);
    setenv("ZERVA_ROOT", root.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZERVA_REPORT_WINDOW_SHOWN", "1", 1);
    setenv("ZERVA_COMPONENTS_IN_PLACE", "1", 1);  // the private root holds no components
    const int errorFd = open((fs::path(folder) / "programs.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const pid_t service = spawn({ SERVICE_PATH, "--scenario", SCENARIO_PATH }, -1, errorFd);
    // A status item runs already (a stand-in of that name), so the manager starts none.
    const fs::path statusItem = fs::path(folder) / "KZRStatusItem";
    fs::copy_file("/bin/sleep", statusItem);
    const pid_t statusItemStandIn = spawn({ statusItem.string(), "3600" }, -1, errorFd);
    for (int tries = 0; tries < 200 && serviceSocket(root).empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (serviceSocket(root).empty()) {
        std::fprintf(stderr, "the device service did not start (log: %s/programs.log)\n", folder.c_str());
        stop(service);
        stop(statusItemStandIn);
        return 1;
    }

    std::vector<double> manager, floor;
    try {
        // One of each first, untimed, so both start from warm caches.
        timeUntilShown(MANAGER_PATH, errorFd);
        timeUntilShown(EMPTY_WINDOW_PATH, errorFd);
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                manager.push_back(timeUntilShown(MANAGER_PATH, errorFd));
                floor.push_back(timeUntilShown(EMPTY_WINDOW_PATH, errorFd));
            } else {
                floor.push_back(timeUntilShown(EMPTY_WINDOW_PATH, errorFd));
                manager.push_back(timeUntilShown(MANAGER_PATH, errorFd));
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s (log: %s/programs.log)\n", error.what(), folder.c_str());
        stop(service);
        stop(statusItemStandIn);
        return 1;
    }
    stop(service);
    stop(statusItemStandIn);
    close(errorFd);
    fs::remove_all(folder);

    const auto range = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::make_pair(*low * 1000, *high * 1000);
    };
    const double ratio = median(manager) / median(floor);
    std::printf("rounds: %d, alternating\n", rounds);
    std::printf("manager main window shown:  median %7.1f ms  (%.1f .. %.1f)\n", median(manager) * 1000,
                range(manager).first, range(manager).second);
    std::printf("empty Qt main window shown: median %7.1f ms  (%.1f .. %.1f)\n", median(floor) * 1000,
                range(floor).first, range(floor).second);
    std::printf("ratio: %.2f (goal: at most 2)\n", ratio);
    return ratio <= 2.0 ? 0 : 3;
}
