/*
 * Runs a tool as root only after two tests: execute checks that the right is held, then run checks
 * that no user but root can change the tool or a folder above it. run then picks the direct or the
 * pkexec route and turns a failed start, a timeout or a pkexec refusal into an empty optional.
 * Other exit statuses are not looked at, so a caller judges success from the returned output.
 */
#include "AdministratorRights.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

constexpr const char* kPkexecPath = "/usr/bin/pkexec";
// pkexec's own exit codes: not authorised or dialog dismissed, and its own failure.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecFailed = 127;
// A tool run as root may wait for the password prompt; it never holds the window for good.
constexpr std::chrono::minutes kToolTimeLimit { 5 };

// Group write access counts as foreign even when the group is root's. The sticky bit helps folders
// only: a root-owned folder with mode 1777 passes, since others cannot rename or delete root's
// entries in it, while a file with mode 0775 fails.
bool belongsToRootAlone(const struct stat& status, bool folder)
{
    if (status.st_uid != 0)
        return false;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return folder && (status.st_mode & S_ISVTX) != 0;
}

}  // namespace

bool AdministratorRights::throughPkexec() const
{
    return mMode == Mode::AlwaysThroughPkexec || geteuid() != 0;
}

bool AdministratorRights::isProtectedFromUsers(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return false;
    struct stat status {};
    if (lstat(absolute.c_str(), &status) != 0 || S_ISLNK(status.st_mode) || !belongsToRootAlone(status, false))
        return false;
    // The path is absolute, so the walk ends at the root folder, which is tested too:
    // /usr/bin/pkexec leads through /usr/bin, /usr and /.
    for (std::filesystem::path folder = absolute.parent_path();; folder = folder.parent_path()) {
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !belongsToRootAlone(status, true))
            return false;
        if (folder == folder.root_path())
            return true;
    }
}

std::optional<std::string> AdministratorRights::run(const std::string& tool, const std::vector<std::string>& arguments) const
{
    if (!isProtectedFromUsers(tool)) {
        ZVLog("Refusing to run %s as root: others than root can change it", tool.c_str());
        return std::nullopt;
    }
    platform::ToolResult result;
    if (throughPkexec()) {
        std::vector<std::string> pkexecArguments { tool };
        pkexecArguments.insert(pkexecArguments.end(), arguments.begin(), arguments.end());
        result = platform::runTool(platform::systemPath(kPkexecPath), pkexecArguments, platform::ToolErrors::Inherited, kToolTimeLimit);
    } else {
        result = platform::runTool(tool, arguments, platform::ToolErrors::Inherited, kToolTimeLimit);
    }
    if (!result.started || result.timedOut)
        return std::nullopt;
    // Run directly, 126 and 127 are the tool's own statuses, so they mean a refusal only on the
    // pkexec route.
    if (throughPkexec() && (result.status == kPkexecNotAuthorized || result.status == kPkexecFailed)) {
        ZVLog("Administrator rights refused for %s (pkexec %d)", tool.c_str(), result.status);
        return std::nullopt;
    }
    return result.output;
}

std::optional<std::string> AdministratorRights::execute(const std::string& tool, const std::vector<std::string>& arguments) const
{
    if (!mHeld)
        return std::nullopt;
    return run(tool, arguments);
}
