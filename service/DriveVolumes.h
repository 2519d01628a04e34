#pragma once

#include "DriveRecord.h"

#include "platform/MountTable.h"

#include <vector>

// A simulated drive's volumes in the mount table. Volume i of a drive lies on the slice
// "disk<N>s<i+1>" and is mounted at <system root>/Volumes/<volume name> (" 1", " 2", ... appended
// when another disk's volume holds that folder); the folder is created when the volume is
// mounted and removed, when empty, when it is unmounted.
namespace service {

// Mounts every volume of the drive that is not mounted yet; a drive without a disk mounts
// nothing. Answers the volumes it added.
std::vector<platform::MountedVolume> mountDriveVolumes(const DriveRecord& drive);

// Takes every volume of the drive's disk out of the table. Answers the volumes removed.
std::vector<platform::MountedVolume> unmountDriveVolumes(const DriveRecord& drive);

}  // namespace service
