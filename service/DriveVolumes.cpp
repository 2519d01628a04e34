#include "DriveVolumes.h"

#include "platform/SystemRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace service {

namespace {

std::string volumesFolder()
{
    return platform::systemPath("/Volumes");
}

bool mountPointTaken(const std::vector<platform::MountedVolume>& mounted, const std::string& mountPoint)
{
    return std::any_of(mounted.begin(), mounted.end(),
        [&](const platform::MountedVolume& volume) { return volume.mountPoint == mountPoint; });
}

// True when mountPoint is, or now is made, a real folder of this user (a link is no mount point).
bool makeMountPoint(const std::string& mountPoint)
{
    if (mkdir(mountPoint.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return lstat(mountPoint.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// True when path names an entry directly in the volumes folder volumes.
bool liesDirectlyInVolumesFolder(const std::string& path, const std::string& volumes)
{
    const std::string folder = volumes + "/";
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string name = path.substr(folder.size());
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::vector<platform::MountedVolume> DriveVolumes::mount(const DriveRecord& drive)
{
    std::vector<platform::MountedVolume> added;
    const std::string disk = drive.diskId();
    const std::string volumes = volumesFolder();
    if (disk.empty() || !platform::makeFolders(volumes, 0755))
        return added;
    for (size_t i = 0; i < drive.volumes.size(); ++i) {
        const std::string slice = disk + "s" + std::to_string(i + 1);
        const auto mounted = platform::MountTable::mountedVolumes();
        if (std::any_of(mounted.begin(), mounted.end(), [&](const platform::MountedVolume& v) { return v.diskId == slice; }))
            continue;
        std::string mountPoint = volumes + "/" + drive.volumes[i];
        for (int n = 1; mountPointTaken(mounted, mountPoint); ++n)
            mountPoint = volumes + "/" + drive.volumes[i] + " " + std::to_string(n);
        if (!liesDirectlyInVolumesFolder(mountPoint, volumes) || !makeMountPoint(mountPoint))
            continue;
        // Remembered before the table is written: a folder made for a volume that the table then
        // does not take is still this object's to remove.
        mMadeMountPoints[mountPoint] = slice;
        const platform::MountedVolume volume { slice, mountPoint };
        if (platform::MountTable::addVolume(volume))
            added.push_back(volume);
    }
    return added;
}

std::vector<platform::MountedVolume> DriveVolumes::unmount(const DriveRecord& drive)
{
    const std::string disk = drive.diskId();
    if (disk.empty())
        return {};
    auto removed = platform::MountTable::removeVolumesOfDisk(disk);
    // Every mount point made for the disk's volumes goes, whether or not the table took the volume,
    // unless the table still names it (its line could not be removed, or another volume is
    // mounted there now): that one is kept, and remembered for the next unmount.
    const auto stillMounted = platform::MountTable::mountedVolumes();
    for (auto made = mMadeMountPoints.begin(); made != mMadeMountPoints.end();) {
        if (!platform::MountTable::volumeLiesOnDisk(made->second, disk) || mountPointTaken(stillMounted, made->first)) {
            ++made;
            continue;
        }
        rmdir(made->first.c_str());  // made by mount(), directly in the volumes folder
        made = mMadeMountPoints.erase(made);
    }
    return removed;
}

}  // namespace service
