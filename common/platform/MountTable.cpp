#include "MountTable.h"

#include "AtomicFile.h"
#include "FileLock.h"
#include "StrictInteger.h"
#include "SystemRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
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

}  // namespace

bool MountTable::changeFile(const std::string& path, const std::function<void(std::vector<MountedVolume>&)>& change)
{
    if (!makeFolders(path.substr(0, path.find_last_of('/')), 0755))
        return false;
    const ExclusiveFileLock lock(path + ".lock");
    if (!lock.held())
        return false;
    std::vector<MountedVolume> volumes;
    if (std::ifstream in(path); in)
        volumes = parseTable(in);
    change(volumes);
    return writeTable(path, volumes);
}

std::vector<MountedVolume> MountTable::volumesInFile(const std::string& path)
{
    std::ifstream in(path);
    return in ? parseTable(in) : std::vector<MountedVolume>();
}

namespace {

bool changeTable(const std::function<void(std::vector<MountedVolume>&)>& change)
{
    return MountTable::changeFile(MountTable::tablePath(), change);
}

}  // namespace

std::string MountTable::tablePath()
{
    return systemPath("/var/run/zerva/mounttab");
}

std::vector<MountedVolume> MountTable::mountedVolumes()
{
    std::ifstream in(tablePath());
    if (!in)
        return volumesFromMountInfo();
    return parseTable(in);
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
