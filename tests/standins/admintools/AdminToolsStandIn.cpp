/*
 * Sets up the scripts below a test's root and talks to them through files in one state folder.
 * install() has to come first, since it creates that folder; after it a test can switch the
 * refusal marker on and off and read back the recorded calls.
 */
#include "AdminToolsStandIn.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace admintools_standin {

namespace {

struct Placement {
    const char* script;
    const char* fixedPath;
};

constexpr Placement kPlacements[] = {
    { "pkexec", "/usr/bin/pkexec" },
    { "kextload", "/sbin/kextload" },
    { "kextunload", "/sbin/kextunload" },
    { "kextstat", "/usr/sbin/kextstat" },
    { "launchctl", "/bin/launchctl" },
};

std::string stateFolder(const std::string& root) { return root + "/var/standins"; }

}  // namespace

bool install(const std::string& root)
{
    std::error_code error;
    for (const Placement& placement : kPlacements) {
        const fs::path target = root + placement.fixedPath;
        fs::create_directories(target.parent_path(), error);
        // A folder that could not be created shows up here, as copy_file then fails and sets the
        // error anew.
        fs::copy_file(fs::path(ZERVA_ADMINTOOLS_STANDINS) / placement.script, target, fs::copy_options::overwrite_existing, error);
        if (error)
            return false;
        fs::permissions(target, fs::perms(0755), error);
        if (error)
            return false;
    }
    // create_directories answers false for a folder that already exists, so the second test lets a
    // repeated install succeed.
    return fs::create_directories(stateFolder(root), error) || fs::is_directory(stateFolder(root));
}

std::vector<std::string> calls(const std::string& root)
{
    std::vector<std::string> lines;
    std::ifstream file(stateFolder(root) + "/calls");
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

void setPasswordRefused(const std::string& root, bool refused)
{
    const std::string marker = stateFolder(root) + "/refuse";
    std::error_code error;
    if (refused)
        std::ofstream(marker).flush();
    else
        fs::remove(marker, error);
}

}  // namespace admintools_standin
