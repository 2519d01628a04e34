/*
 * Answers questions about mounted volumes, makes temporary folders, lists open files through lsof
 * and changes owner, group and mode over an item tree. Queries that start from a mount point go
 * through volumeAtMountPoint, which compares the path with the current mount table, so a plain
 * folder inside a volume gets the empty answer. ZVMountPointsFromBSDName goes the other way and
 * filters the table by disk. For attributes, names become ids first, and only then does
 * applyToTree walk down from an open folder descriptor.
 */
#include "ZVVolumeUtilities.h"

#include "ZVFoundationUtilities.h"
#include "ZVTrace.h"
#include "platform/Accounts.h"
#include "platform/FolderListing.h"
#include "platform/MountTable.h"
#include "platform/StrictInteger.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// ---- Volumes --------------------------------------------------------------------------------

std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

// The table entry whose root folder is path (the last one when a mount point was mounted over).
std::optional<platform::MountedVolume> volumeAtMountPoint(const std::string& path)
{
    // stat follows links, so a link to a mount point is accepted; something mounted on a plain
    // file is turned away here.
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    const auto resolved = realPath(path);
    if (!resolved)
        return std::nullopt;
    std::optional<platform::MountedVolume> found;
    for (const platform::MountedVolume& volume : platform::MountTable::mountedVolumes()) {
        // The plain comparison comes first and spares a realpath call when it matches. A mount
        // point that cannot be resolved gives std::nullopt, which never equals the resolved path.
        if (volume.mountPoint == *resolved || realPath(volume.mountPoint) == resolved)
            found = volume;
    }
    return found;
}

std::optional<struct statvfs> volumeStatistics(const std::string& mountPoint)
{
    struct statvfs statistics {};
    // statvfs answers for any path inside a volume, so the mount-point check is what keeps an
    // ordinary folder from reporting its volume's figures.
    if (!volumeAtMountPoint(mountPoint) || statvfs(mountPoint.c_str(), &statistics) != 0)
        return std::nullopt;
    return statistics;
}

// ---- Attributes of item trees ------------------------------------------------------------

struct ResolvedAttributes {
    uid_t owner = static_cast<uid_t>(-1);  // -1 leaves the owner as it is (chown's rule)
    gid_t group = static_cast<gid_t>(-1);
    std::optional<mode_t> permissions;
};

std::optional<ResolvedAttributes> resolve(const ZVItemAttributes& attributes)
{
    // Everything is looked up before the walk starts, so an unknown name fails the call with no
    // item changed.
    ResolvedAttributes resolved;
    if (attributes.ownerName) {
        const auto uid = platform::userIdOf(*attributes.ownerName);
        if (!uid)
            return std::nullopt;
        resolved.owner = *uid;
    }
    if (attributes.groupName) {
        const auto gid = platform::groupIdOf(*attributes.groupName);
        if (!gid)
            return std::nullopt;
        resolved.group = *gid;
    }
    if (attributes.permissions) {
        // Refuses bits outside the permission and set-id range: 0644 passes, while 0100644, a mode
        // with its file type, leaves 0100000 and fails.
        if ((*attributes.permissions & ~static_cast<mode_t>(07777)) != 0)
            return std::nullopt;
        resolved.permissions = attributes.permissions;
    }
    return resolved;
}

// The names inside the open folder folderFd, without "." and "..", in byte order.
std::optional<std::vector<std::string>> namesInFolder(int folderFd)
{
    auto names = platform::listFolder(folderFd);
    if (names)
        std::sort(names->begin(), names->end());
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

    // The folder is opened by name after it was examined, so the flags make this fail if a link or
    // a non-folder has taken its place.
    const int folderFd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    struct stat opened {};
    // Another real folder could also have been put under this name since fstatat. Equal device and
    // inode numbers show that the opened folder is the one whose attributes were just set;
    // otherwise nothing below it is touched.
    bool applied = fstat(folderFd, &opened) == 0 && opened.st_dev == status.st_dev && opened.st_ino == status.st_ino;
    const auto names = applied ? namesInFolder(folderFd) : std::nullopt;
    applied = applied && names.has_value();
    // The first failure ends the loop here and, through the returned false, in each calling level.
    // One descriptor stays open per level of depth.
    for (size_t i = 0; applied && i < names->size(); ++i)
        applied = applyToTree(folderFd, (*names)[i].c_str(), attributes);
    close(folderFd);
    return applied;
}

}  // namespace

std::optional<std::string> ZVCreateNewTemporaryFolder(const std::string& prefix, long* number)
{
    if (number)
        *number = 0;
    if (prefix.find('/') != std::string::npos)
        return std::nullopt;
    // secure_getenv gives null in a set-id program, so such a program uses /tmp, as does one whose
    // TMPDIR is empty or relative.
    const char* temporary = secure_getenv("TMPDIR");
    std::string folder = temporary && *temporary == '/' ? temporary : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    std::string pattern = folder + prefix + "XXXXXX";
    if (pattern.size() >= 4096)
        return std::nullopt;
    // mkdtemp writes the chosen characters over the six X in pattern itself, which is why the
    // number and the result are taken from it afterwards.
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    // Base 36 ignores case: a folder ending in "00001A" gives 1 * 36 + 10 = 46, and so does
    // "00001a". The number is therefore not unique to a folder.
    if (number)
        *number = std::strtol(pattern.c_str() + pattern.size() - 6, nullptr, 36);
    return pattern + '/';
}

bool ZVIsMountPoint(const std::string& path)
{
    return volumeAtMountPoint(path).has_value();
}

std::uint64_t ZVFreeBytesForVolume(const std::string& mountPoint)
{
    const auto statistics = volumeStatistics(mountPoint);
    // f_bavail counts units of f_frsize. Widening before the multiplication keeps large volumes
    // exact: 2,000,000 units of 4096 bytes are 8,192,000,000, more than 32 bits hold.
    return statistics ? std::uint64_t(statistics->f_bavail) * statistics->f_frsize : 0;
}

std::uint64_t ZVTotalBytesForVolume(const std::string& mountPoint)
{
    const auto statistics = volumeStatistics(mountPoint);
    return statistics ? std::uint64_t(statistics->f_blocks) * statistics->f_frsize : 0;
}

std::optional<std::string> ZVBSDNameFromMountPoint(const std::string& mountPoint)
{
    const auto volume = volumeAtMountPoint(mountPoint);
    if (!volume)
        return std::nullopt;
    return volume->diskId;
}

std::vector<std::string> ZVMountPointsFromBSDName(const std::string& bsdName)
{
    std::vector<std::string> mountPoints;
    if (bsdName.empty())
        return mountPoints;
    for (const platform::MountedVolume& volume : platform::MountTable::mountedVolumes()) {
        if (platform::MountTable::volumeLiesOnDisk(volume.diskId, bsdName))
            mountPoints.push_back(volume.mountPoint);
    }
    return mountPoints;
}

bool ZVIsNetworkVolume(const std::string& mountPoint)
{
    struct statfs statistics {};
    if (!ZVIsMountPoint(mountPoint) || statfs(mountPoint.c_str(), &statistics) != 0)
        return false;
    // f_type is a signed word. Where it has 32 bits, a value such as 0xFF534D42 would be negative,
    // and the cast lets it match its case.
    switch (static_cast<unsigned long>(statistics.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x00C36400:  // Ceph
    case 0x564C:      // NCP
        return true;
    default:
        return false;
    }
}

std::string ZVListOpenFilesToolPath()
{
    const std::string standIn = platform::systemPath("/usr/bin/lsof");
    return access(standIn.c_str(), F_OK) == 0 ? standIn : "/usr/bin/lsof";
}

std::optional<std::vector<ZVProcessOpenFiles>> ZVListOpenFiles(const std::string& path, bool byName)
{
    const platform::ToolResult result = platform::runTool(ZVListOpenFilesToolPath(), { "-Fpn", "--", path },
        platform::ToolErrors::Discarded);
    if (!result.started || result.status != 0 || result.output.empty())
        return std::nullopt;

    // Each line is one field, its first character naming the kind. "p812", "f4", "n/data/a" yields
    // one record with pid 812 and the path "/data/a"; later "n" lines join the same record until
    // the next "p" line.
    std::vector<ZVProcessOpenFiles> processes;
    size_t start = 0;
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos)
            end = result.output.size();
        const std::string_view line(result.output.data() + start, end - start);
        // Set before the line is examined, so that continue still advances. After a last line
        // without a newline it lies past the end and stops the loop.
        start = end + 1;
        if (line.empty())
            continue;
        const std::optional<pid_t> pid = line[0] == 'p' ? platform::parseProcessId(line.substr(1)) : std::nullopt;
        if (pid) {
            ZVProcessOpenFiles process;
            process.pid = *pid;
            if (byName)
                process.name = ZVProcessNameFromPID(*pid);
            processes.push_back(std::move(process));
        } else if (line[0] == 'n' && !processes.empty()) {
            processes.back().paths.emplace_back(line.substr(1));
        } else if (line[0] != 'f') {
            // "f" (the descriptor) is a field lsof always adds; anything else is unexpected.
            ZVLog("Parse error in %s : \"%s\"", "ZVListOpenFiles", std::string(line).c_str());
        }
    }
    // Output made up only of skipped lines counts as no answer, not as an empty list.
    if (processes.empty())
        return std::nullopt;
    return processes;
}

bool ZVSetAttributesOfItemAtPath(const std::string& path, const ZVItemAttributes& attributes)
{
    struct stat target {};
    // Follows links, so a link whose target is missing fails here, although the walk would change
    // the link itself.
    if (path.empty() || stat(path.c_str(), &target) != 0)
        return false;
    const auto resolved = resolve(attributes);
    if (!resolved)
        return false;

    // Split into the folder holding the item and the item's own name.
    std::string trimmed = path;
    // Trailing slashes would leave an empty name after the split. The size check keeps "/" itself.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // "/a/b/" splits into "/a" and "b", "/a" into "/" and "a", and a bare "b" stays in the current
    // folder. The root has no entry in a parent, so it is addressed as "." within itself.
    std::string parent = ".";
    std::string name = trimmed;
    if (trimmed == "/") {
        parent = "/";
        name = ".";
    } else if (const auto slash = trimmed.find_last_of('/'); slash != std::string::npos) {
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }
    // O_PATH needs no read permission on the parent, which serves only as the base for the calls
    // in applyToTree. Links in the parent part are followed.
    const int parentFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool applied = applyToTree(parentFd, name.c_str(), *resolved);
    close(parentFd);
    return applied;
}
