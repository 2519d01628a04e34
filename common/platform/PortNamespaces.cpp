#include "PortNamespaces.h"

#include "FolderListing.h"
#include "OwnFolder.h"
#include "SetAside.h"
#include "SystemRoot.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace platform {

namespace {

constexpr const char* kRuntimeFolders = "/run/user";
constexpr const char* kRuntimeNamespace = "zerva";
constexpr const char* kSystemNamespace = "system";
constexpr const char* kUserPrefix = "user-";
// The runtime folders' index among the folders namespaceFolderEvents watches.
constexpr std::size_t kRuntimeFoldersEvents = 1;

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

// The user that a namespace folder's name in the ports folder stands for: "user-<uid>", or a
// private folder "user-<uid>.<token>"; none for any other name.
std::optional<uid_t> uidOfUserNamespaceName(const std::string& name)
{
    if (name.compare(0, std::strlen(kUserPrefix), kUserPrefix) != 0)
        return std::nullopt;
    const std::string rest = name.substr(std::strlen(kUserPrefix));
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos && dot + 1 == rest.size())
        return std::nullopt;
    return uidSpelledBy(rest.substr(0, dot));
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

// The same for the entry name of the open folder folderFd: one status call.
bool isRealFolderAt(int folderFd, const char* name, uid_t owner)
{
    struct stat status {};
    return fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) && status.st_uid == owner;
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

// A name part nobody can guess, that sorts after every one made earlier: the time in
// nanoseconds, then 64 random bits, in fixed-width hexadecimal.
std::string uniqueToken()
{
    const auto nanoseconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    char time[17];
    std::snprintf(time, sizeof time, "%016llx", static_cast<unsigned long long>(nanoseconds));
    return time + uniqueSuffix();
}

// The first by name of the private namespace folders "user-<uid>.<token>" in the ports folder
// that are real folders of uid; empty when there is none. Every program of the user finds the same.
std::string firstPrivateFolderOf(uid_t uid, const std::string& portsFolder)
{
    const UniqueFd folder(open(portsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return {};
    std::optional<std::vector<std::string>> names = listFolder(folder.get());
    if (!names)
        return {};
    const std::string prefix = userNamespaceName(uid) + ".";
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
            && isRealFolderAt(folder.get(), name.c_str(), uid))
            return portsFolder + "/" + name;
    }
    return {};
}

// Makes a private namespace folder of this process's user in the ports folder, for when another
// user holds "user-<uid>", and answers the one all the user's programs use: the first by name, which
// is this one unless another program of the user made one at the same time. Empty with problem set
// when none could be made.
std::string makePrivateFolder(const PortNamespaceLayout& layout, std::string& problem)
{
    const uid_t uid = geteuid();
    std::string made;
    for (int attempt = 0; attempt < 8 && made.empty(); ++attempt) {
        const std::string folder = layout.portsFolder + "/" + userNamespaceName(uid) + "." + uniqueToken();
        if (mkdir(folder.c_str(), 0700) == 0)
            made = folder;
        else if (errno != EEXIST)
            break;
    }
    if (made.empty()) {
        problem = describeError("make a namespace folder in", layout.portsFolder);
        return {};
    }
    if (chmod(made.c_str(), 0700) != 0) {
        problem = describeError("set the mode of", made);
        rmdir(made.c_str());
        return {};
    }
    const std::string first = firstPrivateFolderOf(uid, layout.portsFolder);
    return first.empty() ? made : first;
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
    const std::string folder = layout.portsFolder + "/" + userNamespaceName(uid);
    if (isRealFolderOf(folder, uid))
        return folder;
    const std::string privateFolder = firstPrivateFolderOf(uid, layout.portsFolder);
    return privateFolder.empty() ? folder : privateFolder;
}

NamespaceUsers usersWithNamespaceFolders(const std::function<bool(uid_t)>& known, const std::vector<uid_t>& accounts,
                                         const PortNamespaceLayout& layout)
{
    NamespaceUsers found;
    const auto isNew = [&](uid_t uid) {
        return !known(uid) && std::find(found.users.begin(), found.users.end(), uid) == found.users.end();
    };
    if (!layout.runtimeFolders.empty()) {
        // Only the login manager writes there, so reading it is safe; still bounded.
        const UniqueFd folder(open(layout.runtimeFolders.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::size_t looked = 0;
        if (folder.valid()) {
            visitFolder(folder.get(), [&](const char* name) {
                const std::optional<uid_t> uid = uidSpelledBy(name);
                if (!uid || looked >= kMostRuntimeFolders || !isNew(*uid))
                    return;
                ++looked;
                if (isRealFolderAt(folder.get(), name, *uid))
                    found.users.push_back(*uid);
            });
        }
        found.statusCalls += looked;
    }
    const UniqueFd ports(open(layout.portsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ports.valid())
        return found;
    for (const uid_t uid : accounts) {
        if (!isNew(uid))
            continue;
        ++found.statusCalls;
        if (isRealFolderAt(ports.get(), userNamespaceName(uid).c_str(), uid))
            found.users.push_back(uid);
    }
    return found;
}

FolderEvents namespaceFolderEvents(const PortNamespaceLayout& layout)
{
    return FolderEvents({ layout.portsFolder, layout.runtimeFolders }, IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
}

NamespaceUsers usersNamedBy(const std::vector<FolderEvents::Entry>& entries, const std::function<bool(uid_t)>& known,
                            const PortNamespaceLayout& layout)
{
    NamespaceUsers found;
    std::unordered_set<std::string> looked;  // the names looked at already
    for (const FolderEvents::Entry& entry : entries) {
        const bool runtime = entry.folder == kRuntimeFoldersEvents;
        if (runtime && layout.runtimeFolders.empty())
            continue;
        const std::optional<uid_t> uid = runtime ? uidSpelledBy(entry.name) : uidOfUserNamespaceName(entry.name);
        if (!uid || known(*uid) || std::find(found.users.begin(), found.users.end(), *uid) != found.users.end()
            || !looked.insert(entry.name).second)
            continue;
        ++found.statusCalls;
        const std::string folder = (runtime ? layout.runtimeFolders : layout.portsFolder) + "/" + entry.name;
        if (isRealFolderOf(folder, *uid))
            found.users.push_back(*uid);
    }
    return found;
}

bool announceNamespaceFolder(const std::string& namespaceFolder, const PortNamespaceLayout& layout)
{
    const std::filesystem::path folder(namespaceFolder);
    const bool runtimeForm = !layout.runtimeFolders.empty() && folder.filename() == kRuntimeNamespace
        && folder.parent_path().parent_path() == layout.runtimeFolders;
    const std::string named = runtimeForm ? folder.parent_path().string() : namespaceFolder;
    return utimensat(AT_FDCWD, named.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

bool hasSession(uid_t uid, const PortNamespaceLayout& layout)
{
    return !layout.runtimeFolders.empty() && isRealFolderOf(layout.runtimeFolders + "/" + std::to_string(uid), uid);
}

bool hasNamespaceFolderByName(uid_t uid, const PortNamespaceLayout& layout)
{
    return hasSession(uid, layout) || isRealFolderOf(layout.portsFolder + "/" + userNamespaceName(uid), uid);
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
    const uid_t uid = geteuid();
    const std::string usual = layout.portsFolder + "/" + userNamespaceName(uid);
    // Another user may make and remove "user-<uid>" at any moment. Each round ends with a namespace
    // or a problem, except when the name stood there at the mkdir and was gone at the next look:
    // that user changed it in between, and the next round looks again.
    for (;;) {
        const std::string folder = userNamespaceFolder(uid, layout);
        const bool inPortsFolder = folder.compare(0, layout.portsFolder.size() + 1, layout.portsFolder + "/") == 0;
        if (inPortsFolder && !preparePortsFolder(layout, problem))
            return {};
        if (folder != usual)
            return prepareFolder(folder, 0700, false, problem) ? folder : std::string();
        if (mkdir(usual.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = describeError("make the folder", usual);
            return {};
        }
        struct stat status {};
        if (lstat(usual.c_str(), &status) != 0) {
            if (errno == ENOENT)
                continue;
            problem = describeError("look at", usual);
            return {};
        }
        if (S_ISDIR(status.st_mode) && status.st_uid == uid)
            return prepareFolder(usual, 0700, false, problem) ? usual : std::string();
        // Another user holds the usual name: a private folder then, the same for all this user's programs.
        return makePrivateFolder(layout, problem);
    }
}

std::string prepareSystemNamespaceFolder(std::string& problem, std::string& notice)
{
    const PortNamespaceLayout layout = PortNamespaceLayout::current();
    const std::string folder = systemNamespaceFolder(layout);
    if (!preparePortsFolder(layout, problem))
        return {};
    if (isRealFolderOf(folder, geteuid()) || geteuid() != 0)
        return prepareFolder(folder, 0755, false, problem) ? folder : std::string();
    // Only root may take the name back: the folder is made complete under a name of its own and
    // put in place in one step, so whatever another user does meanwhile cannot stop it.
    return prepareOwnFolder(folder, 0755, problem, notice) ? folder : std::string();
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
        const std::optional<uid_t> uid = uidOfUserNamespaceName(space);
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
