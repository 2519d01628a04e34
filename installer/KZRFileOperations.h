#pragma once

#include "platform/UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// File operations of the installer that never follow a symbolic link.
//
// Every destination is reached through an open handle on the folder that holds it, opened one
// component at a time from the system root without following links; items are then created,
// removed and renamed relative to that handle. A link planted at a destination, or a folder on the
// way renamed or replaced by a link, can never make the caller act on an item elsewhere.
namespace kzr {

using platform::UniqueFd;

// Where a destination item stands: an open handle on its folder and its name there.
struct ItemSlot {
    UniqueFd folder;
    std::string name;
    std::string path;  // the item's path, for log lines

    // A path to nameInFolder that goes through the open folder handle (/proc/self/fd/N/name),
    // for calls that take a path: nothing renamed above the item can redirect it.
    std::string handlePath(const std::string& nameInFolder) const;
    std::string handlePath() const { return handlePath(name); }
};

// Opens the folder that holds fixedPath (an absolute path of the platform, resolved under the
// system root), refusing a symbolic link or anything but a folder on the way. Nothing when a
// folder is missing, is a link or the path has no last component.
std::optional<ItemSlot> openItemSlot(const std::string& fixedPath);

// Owner, group and mode of the folders that openItemSlot makes on the way to a destination.
struct NewFolderAttributes {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// openItemSlot that first makes each missing folder on the way with attributes (the mode is not
// narrowed by the umask) and appends its path (resolved, for log lines) to made. Something that
// stands on the way and is no folder, a link included, still ends it with nothing.
std::optional<ItemSlot> openItemSlot(const std::string& fixedPath, const NewFolderAttributes& attributes,
    std::vector<std::string>& made);

// The status of nameInFolder itself (a link is not followed); nothing when it is missing.
std::optional<struct stat> itemStatus(int folder, const std::string& nameInFolder);

// Removes nameInFolder and, for a folder, everything below it; links are removed, never what
// they point to. True when the item was there and is gone.
bool removeItem(int folder, const std::string& nameInFolder);

// Copies the item at sourcePath (a folder with its contents; links are copied as links) to
// nameInFolder, which must not exist. Items are only ever created, never opened where something
// already stands. On failure whatever was made is removed again and the answer is false.
bool copyItem(const std::string& sourcePath, int folder, const std::string& nameInFolder);

// Copies sourcePath next to the item under a fresh hidden name; the name made, or nothing.
std::optional<std::string> copyToTemporaryName(const std::string& sourcePath, const ItemSlot& slot);

// Creates the folder nameInFolder with owner, group and mode (the mode is not narrowed by the
// umask). Nothing is changed when an item already stands there. True when the folder was made
// and given all three; a folder that cannot be given them is removed again.
bool createFolder(int folder, const std::string& nameInFolder, uid_t owner, gid_t group, mode_t mode);

}  // namespace kzr
