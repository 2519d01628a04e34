#include "MountTable.h"

#include "AtomicFile.h"
#include "DescriptorIO.h"
#include "FileLock.h"
#include "OwnFolder.h"
#include "PlatformLog.h"
#include "StrictInteger.h"
#include "SystemRoot.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace platform {

namespace {

std::vector<MountedVolume> parseTable(std::istream& in)
{
    std::vector<MountedVolume> volumes;
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            continue;
        volumes.push_back({ line.substr(0, tab), line.substr(tab + 1) });
    }
    return volumes;
}

// mountinfo escapes blanks, tabs, line feeds and backslashes as octal "\ooo".
std::string unescapeMountInfo(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = text[i] == '\\' ? parseStrictInteger<unsigned char>(std::string_view(text).substr(i + 1, 3), 8)
                                           : std::nullopt;
        if (code && i + 3 < text.size()) {
            result += static_cast<char>(*code);
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::vector<MountedVolume> volumesFromMountInfo()
{
    std::vector<MountedVolume> volumes;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        if (source.rfind("/dev/", 0) != 0)
            continue;
        volumes.push_back({ source.substr(source.find_last_of('/') + 1), unescapeMountInfo(mountPoint) });
    }
    return volumes;
}

bool writeTable(const std::string& path, const std::vector<MountedVolume>& volumes)
{
    std::string text;
    for (const MountedVolume& volume : volumes)
        text += volume.diskId + '\t' + volume.mountPoint + '\n';
    return writeFileAtomically(path, text, 0644);
}

constexpr mode_t kKeeperFolderMode = 0755;

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

std::string describeErrno()
{
    return std::strerror(errno);
}

// A folder or file opened when it counts, else why not: nothing for a missing one.
struct OpenedEntry {
    UniqueFd fd;
    std::string problem;
    uid_t owner = 0;
};

// Opens folder when it counts as a table's (see MountTable.h): a real folder of root or of this
// user that no one else may write.
OpenedEntry openKeeperFolder(const std::string& folder)
{
    KeptFolder kept = openKeptFolder(folder);
    return { std::move(kept.fd), kept.problem.empty() ? std::string() : "its folder " + kept.problem, kept.owner };
}

// Opens the table file at path when it counts (see MountTable.h). The folder is opened first and
// the file inside it, so neither can be swapped for a link between the check and the read.
OpenedEntry openTableFile(const std::string& path)
{
    const std::string folder = folderOf(path);
    const OpenedEntry folderEntry = openKeeperFolder(folder);
    if (!folderEntry.fd.valid())
        return { {}, folderEntry.problem };

    const std::string name = path.substr(folder.size() + 1);
    UniqueFd fd(openat(folderEntry.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {};
        return { {}, errno == ELOOP ? "it is a link" : "it cannot be opened (" + describeErrno() + ")" };
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return { {}, "it cannot be read (" + describeErrno() + ")" };
    if (!S_ISREG(info.st_mode))
        return { {}, "it is not a regular file" };
    if (info.st_uid != folderEntry.owner)
        return { {}, "it belongs to user " + std::to_string(info.st_uid) + ", not to its folder's owner" };
    return { std::move(fd), {}, info.st_uid };
}

// The volumes of the table file at path; none when it is missing or does not count (one notice).
std::optional<std::vector<MountedVolume>> readTableFile(const std::string& path)
{
    const OpenedEntry opened = openTableFile(path);
    if (!opened.fd.valid()) {
        if (!opened.problem.empty())
            logNotice("Mount table %s not read: %s", path.c_str(), opened.problem.c_str());
        return std::nullopt;
    }
    const std::optional<std::string> text = readAll(opened.fd.get());
    if (!text) {
        logNotice("Mount table %s not read: %s", path.c_str(), describeErrno().c_str());
        return std::nullopt;
    }
    std::istringstream in(*text);
    return parseTable(in);
}

// Makes folder a real folder of this user that no one else may write (see MountTable.h), in one
// step (platform/OwnFolder.h): anything else there, this user's own folder that others could write
// too included, is renamed aside, so what others may have put in it is not taken over, and no
// other user can keep the keeper from having its folder.
bool prepareKeeperFolder(const std::string& folder)
{
    if (!makeFolders(folderOf(folder), 0755)) {
        logNotice("Cannot make the folder %s", folderOf(folder).c_str());
        return false;
    }
    std::string problem;
    std::string notice;
    const bool prepared = prepareOwnFolder(folder, kKeeperFolderMode, problem, notice);
    if (!notice.empty())
        logNotice("Mount table: %s", notice.c_str());
    if (!prepared)
        logNotice("Mount table not written: %s", problem.c_str());
    return prepared;
}

}  // namespace

bool MountTable::changeFile(const std::string& path, const std::function<void(std::vector<MountedVolume>&)>& change)
{
    if (!prepareKeeperFolder(folderOf(path)))
        return false;
    const ExclusiveFileLock lock(path + ".lock");
    if (!lock.held())
        return false;
    std::vector<MountedVolume> volumes = readTableFile(path).value_or(std::vector<MountedVolume>());
    change(volumes);
    return writeTable(path, volumes);
}

std::vector<MountedVolume> MountTable::volumesInFile(const std::string& path)
{
    return readTableFile(path).value_or(std::vector<MountedVolume>());
}

namespace {

bool changeTable(const std::function<void(std::vector<MountedVolume>&)>& change)
{
    return MountTable::changeFile(MountTable::tablePath(), change);
}

}  // namespace

std::string MountTable::tablePath()
{
    return tableFolder() + "/mounttab";
}

std::string MountTable::tableFolder()
{
    return systemPath("/var/run/zerva/mounts");
}

bool MountTable::prepareTableFolder()
{
    return prepareKeeperFolder(tableFolder());
}

bool MountTable::tableFolderCounts()
{
    return openKeeperFolder(tableFolder()).fd.valid();
}

std::vector<MountedVolume> MountTable::mountedVolumes()
{
    if (auto volumes = readTableFile(tablePath()))
        return std::move(*volumes);
    return volumesFromMountInfo();
}

bool MountTable::addVolume(const MountedVolume& volume)
{
    return changeTable([&](std::vector<MountedVolume>& volumes) {
        std::erase_if(volumes, [&](const MountedVolume& v) { return v.mountPoint == volume.mountPoint; });
        volumes.push_back(volume);
    });
}

std::vector<MountedVolume> MountTable::removeVolumesOfDisk(const std::string& diskId)
{
    std::vector<MountedVolume> removed;
    changeTable([&](std::vector<MountedVolume>& volumes) {
        auto kept = std::stable_partition(volumes.begin(), volumes.end(),
            [&](const MountedVolume& v) { return !volumeLiesOnDisk(v.diskId, diskId); });
        removed.assign(kept, volumes.end());
        volumes.erase(kept, volumes.end());
    });
    return removed;
}

bool MountTable::volumeLiesOnDisk(const std::string& volumeDiskId, const std::string& diskId)
{
    if (diskId.empty() || volumeDiskId.compare(0, diskId.size(), diskId) != 0)
        return false;
    return volumeDiskId.size() == diskId.size()
        || !std::isdigit(static_cast<unsigned char>(volumeDiskId[diskId.size()]));
}

}  // namespace platform
