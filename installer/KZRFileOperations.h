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

// Why the folder at fixedPath (whose status is given) may not lie on the way to an installed
// component: it belongs to a user other than root (or than the user this program runs as), or
// users other than its owner may write in it. The two support folders are accepted as the tool
// makes them too: root's, 01777. Nothing when the folder may lie on the way.
std::optional<std::string> untrustedFolderReason(const std::string& fixedPath, const struct stat& status);

// A folder on the way that untrustedFolderReason refused: its path (resolved) and why.
struct RefusedFolder {
    std::string path;
    std::string reason;
};

// openItemSlot that also refuses every folder on the way that untrustedFolderReason refuses (each
// is judged by its open handle, so it cannot be swapped after the test): nothing then, and
// refused says which folder and why.
std::optional<ItemSlot> openTrustedItemSlot(const std::string& fixedPath, std::optional<RefusedFolder>& refused);

// Owner, group and mode of the folders that openItemSlot makes on the way to a destination.
struct NewFolderAttributes {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// openTrustedItemSlot that first makes each missing folder on the way with attributes (the mode is
// not narrowed by the umask) and appends its path (resolved, for log lines) to made. Something
// that stands on the way and is no folder, a link included, still ends it with nothing.
std::optional<ItemSlot> openItemSlot(const std::string& fixedPath, const NewFolderAttributes& attributes,
    std::vector<std::string>& made, std::optional<RefusedFolder>& refused);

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

// True when status is of an item that belongs to neither root nor the user this program runs as.
bool belongsToAnotherUser(const struct stat& status);

// How placeItem went.
struct Placement {
    bool placed = false;                    // the incoming item now stands at the place
    std::optional<struct stat> displaced;   // what stood at the place, when something did
    std::optional<std::string> setAsideAs;  // the displaced item of another user: its name now
    bool displacedRemoved = false;          // the displaced item of root's: removed
};

// Whether placeItem may replace an item of root's (or of the user this program runs as).
enum class OwnItems { Keep, Replace };

// Moves the item incoming (a name in folder) to nameInFolder without ever leaving the place free
// for someone else to take: an item that stands there is exchanged with incoming in the same
// call. The displaced item of another user is then set aside (platform::renameAside), never removed or
// walked; one of root's is removed with OwnItems::Replace, and with OwnItems::Keep it is left in
// place, incoming is not moved and only displaced is set. A missing incoming places nothing.
Placement placeItem(int folder, const std::string& incoming, const std::string& nameInFolder, OwnItems ownItems);

// Makes a folder with owner, group and mode under a fresh hidden name in slot's folder and places
// it at slot's item (placeItem); a folder that is not placed is removed again.
Placement placeNewFolder(const ItemSlot& slot, uid_t owner, gid_t group, mode_t mode, OwnItems ownItems);

}  // namespace kzr
