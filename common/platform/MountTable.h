#pragma once

#include <functional>
#include <string>
#include <vector>

// Which volumes are mounted, and on which disk.
//
// Volumes are named by Mac-style disk ids: "disk2" for a whole disk, "disk2s1" for its first
// slice. The table file <system root>/var/run/zerva/mounts/mounttab holds one mounted volume a
// line:
//
//     <disk id> TAB <mount point> LF
//
// The mount point is an absolute path on this machine (the volume's root folder). The device
// service and the diskutil stand-in keep the file; readers take it as it is. When the file does
// not exist, the mounted file systems of /proc/self/mountinfo are listed instead, each named by
// its device's file name ("sdb1").
//
// The table's folder "mounts" belongs to its keeper (the device service's user) and is 0755: the
// ports folder around it is open to every user, the table's folder to nobody else. A keeper makes
// it again before every write where it is missing, in one step (platform/OwnFolder.h): whatever
// another user made at its place is renamed aside by root (left to its owner), so no other user
// can keep root's table from being written. A table file, the table's or another in the same format, counts only when
// its folder is a real folder of root or of this process's user that no one else may write, and
// the file a regular file of the folder's owner; it is opened without following a link and
// without waiting for a writer, so a link or a pipe planted there is never read. Anything else is
// taken as no file at all, with one notice (PlatformLog.h).
namespace platform {

struct MountedVolume {
    std::string diskId;
    std::string mountPoint;
    bool operator==(const MountedVolume&) const = default;
};

class MountTable {
public:
    // The table file's path, and its folder.
    static std::string tablePath();
    static std::string tableFolder();

    // Makes the table's folder this process's own (see above): created 0755 when missing; anything
    // else at its place than a real folder of this user that no one else may write is renamed aside
    // as the new folder takes its place in one step (another user's only when this process is
    // root). False when the folder cannot be had; the notice says why.
    static bool prepareTableFolder();

    // True when the table's folder exists and counts: a real folder of root or of this user that
    // no one else may write.
    static bool tableFolderCounts();

    // Every mounted volume, in table order.
    static std::vector<MountedVolume> mountedVolumes();

    // Adds a volume (replacing an entry with the same mount point). False when the table cannot
    // be written.
    static bool addVolume(const MountedVolume& volume);

    // Removes every volume whose disk id is diskId or a slice of it ("disk2" removes disk2 and
    // disk2s1, never disk20s1). Answers the removed volumes.
    static std::vector<MountedVolume> removeVolumesOfDisk(const std::string& diskId);

    // The volumes listed in another file of the same format (the diskutil stand-in keeps the
    // volumes it unmounted that way); empty when the file is missing or does not count.
    static std::vector<MountedVolume> volumesInFile(const std::string& path);

    // Runs change on the volumes of a file of the same format under an exclusive lock
    // ("<path>.lock") and writes the result atomically (a temporary file in the same folder,
    // renamed over it). The file's folder is prepared as the table's is; a file there that does
    // not count is replaced, its lines unread. False when it cannot be written.
    static bool changeFile(const std::string& path, const std::function<void(std::vector<MountedVolume>&)>& change);

    // True when volumeDiskId is diskId or one of its slices (disk1 and disk1s2 for disk1, not
    // disk10s1).
    static bool volumeLiesOnDisk(const std::string& volumeDiskId, const std::string& diskId);
};

}  // namespace platform
