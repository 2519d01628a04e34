#include "PortNamespaces.h"

#include "SystemRoot.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

constexpr const char* kRuntimeFolders = "/run/user";
constexpr const char* kRuntimeNamespace = "zerva";
constexpr const char* kSystemNamespace = "system";
constexpr const char* kUserPrefix = "user-";

std::string userNamespaceName(uid_t uid)
{
    return kUserPrefix + std::to_string(uid);
}

// The uid that text spells in the one way a uid is written (no signs, blanks or leading zeros).
std::optional<uid_t> uidSpelledBy(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    const auto uid = static_cast<uid_t>(value);
    if (value != uid || std::to_string(uid) != text)
        return std::nullopt;
    return uid;
}

// True when folder is place as written or as its real path.
bool isFolder(const std::filesystem::path& folder, const std::string& place)
{
    if (place.empty())
        return false;
    if (folder == place)
        return true;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(place, error);
    return !error && folder == real;
}

bool isRealFolderOf(const std::string& folder, uid_t owner)
{
    return namespaceFolderProblem(folder, owner).empty();
}

std::string describeError(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + " (" + std::strerror(errno) + ")";
}

// Creates folder with mode when missing; an existing real folder of this user gets mode (another
// program may have made it first with a mode of its own). Another owner's, or a link, is left as
// it is and refused (problem says so) unless anyOwner.
bool prepareFolder(const std::string& folder, mode_t mode, bool anyOwner, std::string& problem)
{
    if (mkdir(folder.c_str(), mode) == 0) {
        if (chmod(folder.c_str(), mode) == 0)
            return true;
        problem = describeError("set the mode of", folder);
        return false;
    }
    if (errno != EEXIST) {
        problem = describeError("make the folder", folder);
        return false;
    }
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        problem = folder + " is not a folder";
        return false;
    }
    if (status.st_uid != geteuid()) {
        if (anyOwner)
            return true;
        problem = namespaceFolderProblem(folder, geteuid());
        return false;
    }
    if ((status.st_mode & 07777) == mode || chmod(folder.c_str(), mode) == 0)
        return true;
    problem = describeError("set the mode of", folder);
    return false;
}

// The ports folder, open to every user (sticky: each removes only their own namespace).
bool preparePortsFolder(const PortNamespaceLayout& layout, std::string& problem)
{
    if (!makeFolders(systemPath("/var/run"), 0755)) {
        problem = describeError("make the folder", systemPath("/var/run"));
        return false;
    }
    return prepareFolder(layout.portsFolder, 01777, true, problem);
}

// Renames the foreign entry at folder to a new name beside it, leaving it to its owner.
bool moveAside(const std::string& folder, uid_t owner, std::string& notice, std::string& problem)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string aside = folder + ".of-user-" + std::to_string(owner) + "-" + std::to_string(getpid()) + "-"
            + std::to_string(stamp);
        if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            notice = "moved " + folder + " of user " + std::to_string(owner) + " aside to " + aside;
            return true;
        }
        if (errno != EEXIST) {
            problem = describeError("move aside", folder);
            return false;
        }
    }
    problem = "cannot move aside " + folder + " (no free name)";
    return false;
}

}  // namespace

PortNamespaceLayout PortNamespaceLayout::current()
{
    const std::string root = systemRoot();
    return { systemPath("/var/run/zerva"), root.empty() ? std::string(kRuntimeFolders) : std::string() };
}

std::string userNamespaceFolder(uid_t uid, const PortNamespaceLayout& layout)
{
    if (!layout.runtimeFolders.empty()) {
        const std::string runtime = layout.runtimeFolders + "/" + std::to_string(uid);
        if (isRealFolderOf(runtime, uid))
            return runtime + "/" + kRuntimeNamespace;
    }
    return layout.portsFolder + "/" + userNamespaceName(uid);
}

std::string systemNamespaceFolder(const PortNamespaceLayout& layout)
{
    return layout.portsFolder + "/" + kSystemNamespace;
}

std::string namespaceFolderProblem(const std::string& folder, uid_t owner)
{
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return folder + " is missing";
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    if (status.st_uid != owner)
        return folder + " belongs to user " + std::to_string(status.st_uid) + ", not to user " + std::to_string(owner);
    return {};
}

std::string prepareUserNamespaceFolder(std::string& problem)
{
    const PortNamespaceLayout layout = PortNamespaceLayout::current();
    const std::string folder = userNamespaceFolder(geteuid(), layout);
    const bool inPortsFolder = folder == layout.portsFolder + "/" + userNamespaceName(geteuid());
    if ((inPortsFolder && !preparePortsFolder(layout, problem)) || !prepareFolder(folder, 0700, false, problem))
        return {};
    return folder;
}

std::string prepareSystemNamespaceFolder(std::string& problem, std::string& notice)
{
    const PortNamespaceLayout layout = PortNamespaceLayout::current();
    const std::string folder = systemNamespaceFolder(layout);
    if (!preparePortsFolder(layout, problem))
        return {};
    // Only root may take the name back; someone may make it again meanwhile, hence a few rounds.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (prepareFolder(folder, 0755, false, problem))
            return folder;
        struct stat status {};
        if (geteuid() != 0 || lstat(folder.c_str(), &status) != 0 || status.st_uid == 0)
            return {};
        if (!moveAside(folder, status.st_uid, notice, problem))
            return {};
        problem.clear();
    }
    problem = folder + " keeps being made by another user";
    return {};
}

std::optional<uid_t> namespaceOwnerOfSocket(const std::string& path, const PortNamespaceLayout& layout)
{
    const std::filesystem::path socketPath(path);
    const std::filesystem::path name = socketPath.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::filesystem::path folder = socketPath.parent_path();
    const std::string space = folder.filename().string();
    if (isFolder(folder.parent_path(), layout.portsFolder)) {
        if (space == kSystemNamespace) {
            struct stat status {};
            if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                return std::nullopt;
            return status.st_uid;
        }
        if (space.compare(0, std::strlen(kUserPrefix), kUserPrefix) != 0)
            return std::nullopt;
        const std::optional<uid_t> uid = uidSpelledBy(space.substr(std::strlen(kUserPrefix)));
        if (!uid || !isRealFolderOf(folder.string(), *uid))
            return std::nullopt;
        return uid;
    }
    const std::filesystem::path runtime = folder.parent_path();
    if (space != kRuntimeNamespace || !isFolder(runtime.parent_path(), layout.runtimeFolders))
        return std::nullopt;
    const std::optional<uid_t> uid = uidSpelledBy(runtime.filename().string());
    if (!uid || !isRealFolderOf(runtime.string(), *uid) || !isRealFolderOf(folder.string(), *uid))
        return std::nullopt;
    return uid;
}

}  // namespace platform
