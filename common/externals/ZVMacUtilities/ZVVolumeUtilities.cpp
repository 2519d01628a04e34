#include "ZVVolumeUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- Attributes of item trees ------------------------------------------------------------

struct ResolvedAttributes {
    uid_t owner = static_cast<uid_t>(-1);  // -1 leaves the owner as it is (chown's rule)
    gid_t group = static_cast<gid_t>(-1);
    std::optional<mode_t> permissions;
};

std::optional<uid_t> userIdOfName(const std::string& name)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

std::optional<gid_t> groupIdOfName(const std::string& name)
{
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

std::optional<ResolvedAttributes> resolve(const ZVItemAttributes& attributes)
{
    ResolvedAttributes resolved;
    if (attributes.ownerName) {
        const auto uid = userIdOfName(*attributes.ownerName);
        if (!uid)
            return std::nullopt;
        resolved.owner = *uid;
    }
    if (attributes.groupName) {
        const auto gid = groupIdOfName(*attributes.groupName);
        if (!gid)
            return std::nullopt;
        resolved.group = *gid;
    }
    if (attributes.permissions) {
        if ((*attributes.permissions & ~static_cast<mode_t>(07777)) != 0)
            return std::nullopt;
        resolved.permissions = attributes.permissions;
    }
    return resolved;
}

// The names inside the open folder folderFd, without "." and "..", in byte order.
std::optional<std::vector<std::string>> namesInFolder(int folderFd)
{
    const int listFd = dup(folderFd);
    if (listFd < 0)
        return std::nullopt;
    DIR* folder = fdopendir(listFd);
    if (!folder) {
        close(listFd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Applies the attributes to the entry name of the folder parentFd, then to everything below it.
// Every call names the item relative to an open folder and refuses to follow a link, so a link
// swapped in during the walk makes the call fail rather than reach another item.
bool applyToTree(int parentFd, const char* name, const ResolvedAttributes& attributes)
{
    struct stat status {};
    if (fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if ((attributes.owner != static_cast<uid_t>(-1) || attributes.group != static_cast<gid_t>(-1))
        && fchownat(parentFd, name, attributes.owner, attributes.group, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Permissions after the owner: a change of owner may clear the set-id bits.
    if (attributes.permissions && !S_ISLNK(status.st_mode)
        && fchmodat(parentFd, name, *attributes.permissions, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return true;

    const int folderFd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    struct stat opened {};
    bool applied = fstat(folderFd, &opened) == 0 && opened.st_dev == status.st_dev && opened.st_ino == status.st_ino;
    const auto names = applied ? namesInFolder(folderFd) : std::nullopt;
    applied = applied && names.has_value();
    for (size_t i = 0; applied && i < names->size(); ++i)
        applied = applyToTree(folderFd, (*names)[i].c_str(), attributes);
    close(folderFd);
    return applied;
}

}  // namespace

bool ZVSetAttributesOfItemAtPath(const std::string& path, const ZVItemAttributes& attributes)
{
    struct stat target {};
    if (path.empty() || stat(path.c_str(), &target) != 0)
        return false;
    const auto resolved = resolve(attributes);
    if (!resolved)
        return false;

    // Split into the folder holding the item and the item's own name.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::string parent = ".";
    std::string name = trimmed;
    if (trimmed == "/") {
        parent = "/";
        name = ".";
    } else if (const auto slash = trimmed.find_last_of('/'); slash != std::string::npos) {
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }
    const int parentFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool applied = applyToTree(parentFd, name.c_str(), *resolved);
    close(parentFd);
    return applied;
}
