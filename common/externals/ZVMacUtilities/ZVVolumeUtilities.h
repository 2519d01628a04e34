#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Paths, folders and volumes.
//
// Volumes are those of platform::MountTable (MountTable.h): a mount point is the root folder of
// an entry of that table, and a disk is named by its BSD name ("disk2", its slices "disk2s1").
// Every function answers its empty value (std::nullopt, false, 0 or an empty list) on failure,
// logs nothing unless it says so, and may be called from any thread.

// ---- Folders ---------------------------------------------------------------------------------

// Creates a new folder, mode 0700, never an existing one: <temporary folder>/<prefix>XXXXXX with
// the six X replaced by mkdtemp. The temporary folder is TMPDIR, else /tmp. Answers its path
// ending in "/"; when number is given it receives the six replaced characters read in base 36.
// std::nullopt when the prefix holds a "/" or the folder cannot be made.
std::optional<std::string> ZVCreateNewTemporaryFolder(const std::string& prefix, long* number = nullptr);

// ---- Volumes ---------------------------------------------------------------------------------

// True when path is an existing folder that is the root folder of a mounted volume (links in
// either path resolved); a folder inside a volume is not.
bool ZVIsMountPoint(const std::string& path);

// Free bytes (available to ordinary users) and capacity of the volume whose mount point is
// path, from statvfs; 0 when path is not a mount point or cannot be read.
std::uint64_t ZVFreeBytesForVolume(const std::string& mountPoint);
std::uint64_t ZVTotalBytesForVolume(const std::string& mountPoint);

// The disk id ("disk2s1") of the volume whose mount point is path; std::nullopt when path is
// not a mount point.
std::optional<std::string> ZVBSDNameFromMountPoint(const std::string& mountPoint);

// The mount points of every mounted volume that lies on the disk bsdName (the whole disk or one
// of its slices: for disk1, disk1 and disk1s2 but never disk10s1), in mount-table order. Empty
// for an empty name.
std::vector<std::string> ZVMountPointsFromBSDName(const std::string& bsdName);

// True when path is a mount point whose file system is served over the network (NFS, SMB/CIFS,
// AFS, Coda, Ceph, NCP).
bool ZVIsNetworkVolume(const std::string& mountPoint);

// ---- Open files and attributes ---------------------------------------------------------------

// What one process holds open.
struct ZVProcessOpenFiles {
    pid_t pid = 0;
    std::optional<std::string> name;  // asked for by name and known
    std::vector<std::string> paths;   // in the order lsof reports them
    bool operator==(const ZVProcessOpenFiles&) const = default;
};

// The program ZVListOpenFiles runs: <system root>/usr/bin/lsof when that file exists (a
// stand-in placed by tests), else /usr/bin/lsof.
std::string ZVListOpenFilesToolPath();

// The files that processes hold open under path, one record per process in lsof's order (two
// processes of the same name keep a record each). Runs "lsof -Fpn -- <path>" with an argument
// vector, so any path is one argument and never an option. With byName each record carries the
// process's name when it is known. std::nullopt when the tool fails, exits non-zero or reports
// nothing. Lines other than lsof's "p", "f" and "n" fields are logged as parse errors and
// skipped. Blocks until lsof ends.
std::optional<std::vector<ZVProcessOpenFiles>> ZVListOpenFiles(const std::string& path, bool byName);

// Owner, group and permissions to apply to an item tree; an absent field is left as it is.
struct ZVItemAttributes {
    std::optional<std::string> ownerName;  // a user name, looked up in the password database
    std::optional<std::string> groupName;  // a group name, looked up in the group database
    std::optional<mode_t> permissions;     // permission bits (07777 at most)
};

// Applies the attributes to the item at path and, when it is a folder, to every item below it,
// depth first (a folder before its contents, names in byte order). Never follows a symbolic
// link: a link gets owner and group itself (permissions do not apply to links), and a linked
// folder is not entered, so a link planted in the tree cannot redirect a change made as root.
// False when nothing exists at path (links followed), a name is unknown, or any change fails;
// the walk stops at the first failure and leaves the items after it unchanged.
bool ZVSetAttributesOfItemAtPath(const std::string& path, const ZVItemAttributes& attributes);
