// shortcut_menu_bench: opening a shortcut event's action menu (the launcher run once for the list
// and twice per listed action, as the manager runs it) against the same number of runs of an
// empty program through the same launcher client, alternating in one run. The launcher lists the
// standard actions: the manager's and the custom action. Private HOME and system root.
//
//     shortcut_menu_bench [rounds]        (default 40)
//
// Prints the medians, the launcher runs per menu and the ratio of the medians; the goal is at
// most 2.
#include "launcher/mac/LauncherClient.h"
#include "manager/views/EventViewController.h"
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"

#include <QApplication>
#include <QMenu>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private HOME and system root where the bench bundle is the manager application.
std::string prepareWorld()
{
    std::string folder = (fs::temp_directory_path() / "zerva-shortcut-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot create the bench folder");
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("ZERVA_ROOT", (folder + "/root").c_str(), 1);
    fs::create_directories(folder + "/root/Applications");
    fs::create_directory_symlink(BENCH_BUNDLE, folder + "/root/Applications/Zerva Drivestead.app");
    platform::PreferenceDomain domain(kManagerBundleIdentifier, platform::PreferenceUser::Current);
    const std::string launcher = std::string(BENCH_BUNDLE) + "/Contents/MacOS/zerva_ea_launcher";
    if (!domain.setValuePlist(kLauncherPathKey, platform::plistNewString(launcher).get()))
        throw std::runtime_error("cannot store the launcher path");
    return folder;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    const std::string folder = prepareWorld();
    QApplication application(argc, argv);

    EventViewController event(nullptr, nullptr);
    event.loadNib();
    QMenu* menu = event.actionMenu();
    emit menu->aboutToShow();
    const size_t launcherRuns = 1 + 2 * static_cast<size_t>(event.actionList().size());
    std::printf("menu: %lld entries, %lld actions, %zu launcher runs per opening\n",
        static_cast<long long>(menu->actions().size()), static_cast<long long>(event.actionList().size()), launcherRuns);
    if (event.actionList().isEmpty()) {
        std::fprintf(stderr, "the launcher listed no action; is the bundle complete?\n");
        return 1;
    }

    std::vector<double> menuTimes, emptyTimes;
    for (int round = 0; round < rounds; ++round) {
        menuTimes.push_back(secondsOf([menu] { emit menu->aboutToShow(); }));
        emptyTimes.push_back(secondsOf([launcherRuns] {
            for (size_t run = 0; run < launcherRuns; ++run)
                runLauncherForReply(EMPTY_PROGRAM_PATH, "GetActionsList", {});
        }));
    }
    const double menuMedian = median(menuTimes);
    const double emptyMedian = median(emptyTimes);
    std::printf("opening the menu: median %.2f ms over %d rounds\n", menuMedian * 1e3, rounds);
    std::printf("%zu empty-program runs: median %.2f ms\n", launcherRuns, emptyMedian * 1e3);
    std::printf("menu / empty runs (medians) = %.2f (goal: at most 2)\n", menuMedian / emptyMedian);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
