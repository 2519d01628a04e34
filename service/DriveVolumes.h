#pragma once

#include "DriveRecord.h"

#include "platform/MountTable.h"

#include <map>
#include <string>
#include <vector>

// A simulated drive's volumes in the mount table. Volume i of a drive lies on the slice
// "disk<N>s<i+1>" and is mounted at <system root>/Volumes/<volume name> (" 1", " 2", ... appended
// when another disk's volume holds that folder); the folder is created when the volume is
// mounted and removed, when empty, when it is unmounted.
//
// Only mount points this object made or took for a volume are ever removed: it keeps each in
// memory, with the slice it was made for, from the moment the folder is had (before the table is
// written, so a folder whose volume the table did not take is removed all the same), and each must
// be a real folder of this process's user directly in the volumes folder. A path read from the
// table is never removed for being there, so no line in the table steers a removal.
namespace service {

class DriveVolumes {
public:
    // Mounts every volume of the drive that is not mounted yet; a drive without a disk mounts
    // nothing. Answers the volumes it added.
    std::vector<platform::MountedVolume> mount(const DriveRecord& drive);

    // Takes every volume of the drive's disk out of the table, and removes the empty mount points
    // this object made for the disk's volumes that the table no longer names. Answers the volumes
    // removed.
    std::vector<platform::MountedVolume> unmount(const DriveRecord& drive);

private:
    // Mount point -> the slice it was made for.
    std::map<std::string, std::string> mMadeMountPoints;
};

}  // namespace service
