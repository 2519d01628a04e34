#include "DriveVolumes.h"

#include "platform/SystemRoot.h"

#include <unistd.h>

#include <algorithm>

namespace service {

namespace {

bool mountPointTaken(const std::vector<platform::MountedVolume>& mounted, const std::string& mountPoint)
{
    return std::any_of(mounted.begin(), mounted.end(),
        [&](const platform::MountedVolume& volume) { return volume.mountPoint == mountPoint; });
}

}  // namespace

std::vector<platform::MountedVolume> mountDriveVolumes(const DriveRecord& drive)
{
    std::vector<platform::MountedVolume> added;
    const std::string disk = drive.diskId();
    if (disk.empty())
        return added;
    const std::string volumesFolder = platform::systemPath("/Volumes");
    for (size_t i = 0; i < drive.volumes.size(); ++i) {
        const std::string slice = disk + "s" + std::to_string(i + 1);
        const auto mounted = platform::MountTable::mountedVolumes();
        if (std::any_of(mounted.begin(), mounted.end(), [&](const platform::MountedVolume& v) { return v.diskId == slice; }))
            continue;
        std::string mountPoint = volumesFolder + "/" + drive.volumes[i];
        for (int n = 1; mountPointTaken(mounted, mountPoint); ++n)
            mountPoint = volumesFolder + "/" + drive.volumes[i] + " " + std::to_string(n);
        if (!platform::makeFolders(mountPoint, 0755))
            continue;
        const platform::MountedVolume volume { slice, mountPoint };
        if (platform::MountTable::addVolume(volume))
            added.push_back(volume);
    }
    return added;
}

std::vector<platform::MountedVolume> unmountDriveVolumes(const DriveRecord& drive)
{
    const std::string disk = drive.diskId();
    if (disk.empty())
        return {};
    auto removed = platform::MountTable::removeVolumesOfDisk(disk);
    for (const platform::MountedVolume& volume : removed)
        rmdir(volume.mountPoint.c_str());
    return removed;
}

}  // namespace service
