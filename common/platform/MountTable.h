#pragma once

#include <functional>
#include <string>
#include <vector>

// Which volumes are mounted, and on which disk.
//
// Volumes are named by Mac-style disk ids: "disk2" for a whole disk, "disk2s1" for its first
// slice. The table file <system root>/var/run/zerva/mounttab holds one mounted volume a line:
//
//     <disk id> TAB <mount point> LF
//
// The mount point is an absolute path on this machine (the volume's root folder). The device
// service and the diskutil stand-in keep the file; readers take it as it is. When the file does
// not exist, the mounted file systems of /proc/self/mountinfo are listed instead, each named by
// its device's file name ("sdb1").
namespace platform {

struct MountedVolume {
    std::string diskId;
    std::string mountPoint;
    bool operator==(const MountedVolume&) const = default;
};

class MountTable {
public:
    // The table file's path.
    static std::string tablePath();

    // Every mounted volume, in table order.
    static std::vector<MountedVolume> mountedVolumes();

    // Adds a volume (replacing an entry with the same mount point). False when the table cannot
    // be written.
    static bool addVolume(const MountedVolume& volume);

    // Removes every volume whose disk id is diskId or a slice of it ("disk2" removes disk2 and
    // disk2s1, never disk20s1). Answers the removed volumes.
    static std::vector<MountedVolume> removeVolumesOfDisk(const std::string& diskId);

    // The volumes listed in another file of the same format (the diskutil stand-in keeps the
    // volumes it unmounted that way); empty when the file is missing.
    static std::vector<MountedVolume> volumesInFile(const std::string& path);

    // Runs change on the volumes of a file of the same format under an exclusive lock
    // ("<path>.lock") and writes the result atomically. False when it cannot be written.
    static bool changeFile(const std::string& path, const std::function<void(std::vector<MountedVolume>&)>& change);

    // True when volumeDiskId is diskId or one of its slices (disk1 and disk1s2 for disk1, not
    // disk10s1).
    static bool volumeLiesOnDisk(const std::string& volumeDiskId, const std::string& diskId);
};

}  // namespace platform
