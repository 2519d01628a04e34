/*
 * Opens destination folders handle by handle, and creates, copies, removes and swaps items
 * relative to those handles. openSlot is the one walk behind the three public openers; a SlotWalk
 * decides whether it creates missing folders and whether it judges those it passes. New content is
 * first built under a hidden name beside its destination, and placeItem then moves it there in a
 * single rename. Existing items are looked at again after a rename, because other processes may
 * change the same folder at any moment.
 */
#include "KZRFileOperations.h"

#include "KZRInstallation.h"

#include "platform/DescriptorIO.h"
#include "platform/FolderListing.h"
#include "platform/SetAside.h"
#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace kzr {

namespace {

// O_NOFOLLOW makes the open fail on a link, and O_CLOEXEC keeps the handle out of programs started
// later.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// How often a fresh name is drawn, or a placement tried again after the place changed under it.
constexpr int kAttempts = 16;

std::string randomSuffix()
{
    static std::random_device random;
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    return suffix;
}

// A hidden name beside name in folder where nothing stands now; nothing when none was found.
std::optional<std::string> freshHiddenName(int folder, const std::string& name)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // For "tool" this gives a name such as ".tool.installing-0012ab34".
        const std::string fresh = "." + name + ".installing-" + randomSuffix();
        // This look only avoids likely clashes. Should the name be taken right afterwards, the
        // creating calls (O_EXCL, mkdirat, symlinkat) fail instead of touching what stands there.
        if (!itemStatus(folder, fresh))
            return fresh;
    }
    return std::nullopt;
}

// Deals with what an exchange moved from the place name to incoming: another user's item is set
// aside under name's form, root's is removed or, when it may not be, set aside too.
void disposeOfDisplaced(int folder, const std::string& incoming, const std::string& name, OwnItems ownItems,
    Placement& placement)
{
    // Read again after the exchange, since the item that really moved may differ from the one
    // placeItem saw before it.
    placement.displaced = itemStatus(folder, incoming);
    if (!placement.displaced)
        return;  // its owner took it away meanwhile
    if (!belongsToAnotherUser(*placement.displaced) && ownItems == OwnItems::Replace)
        placement.displacedRemoved = removeItem(folder, incoming);
    else
        placement.setAsideAs = platform::renameAside(folder, incoming, name, placement.displaced->st_uid);
}

std::vector<std::string> componentsOf(const std::string& path)
{
    // "/Library//./Zerva" gives Library, Zerva. A ".." is kept here so that openSlot can refuse
    // it.
    std::vector<std::string> components;
    std::istringstream stream(path);
    std::string component;
    while (std::getline(stream, component, '/'))
        if (!component.empty() && component != ".")
            components.push_back(component);
    return components;
}

bool copyFileContent(int source, int destination)
{
    char buffer[65536];
    for (;;) {
        // A read interrupted by a signal is repeated; a count of 0 is the end of the file.
        const ssize_t count = read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!platform::writeAll(destination, std::string_view(buffer, static_cast<size_t>(count))))
            return false;
    }
}

// Each copier sets made once it has created the destination item, so that a failure after that
// point removes what was made and a failure before it leaves whatever stood there alone.
bool copyRegularFile(const std::string& sourcePath, const struct stat& sourceInfo, int folder, const std::string& name,
    bool& made)
{
    // The source is opened first, so an unreadable one leaves no empty destination. O_NOFOLLOW
    // also fails if a link took the file's place since copyItem's lstat.
    UniqueFd source(open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid())
        return false;
    // Only the owner can open the file until its content is complete; O_EXCL refuses a name
    // already in use.
    UniqueFd destination(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!destination.valid())
        return false;
    made = true;
    // fchmod sets the mode exactly, whereas a mode given to openat would be narrowed by the umask.
    const bool copied = copyFileContent(source.get(), destination.get())
        && fchmod(destination.get(), sourceInfo.st_mode & 07777) == 0;
    // close() stands first so that it runs after a failed copy too, and an error it reports makes
    // the whole copy fail.
    return destination.close() == 0 && copied;
}

bool copySymbolicLink(const std::string& sourcePath, int folder, const std::string& name, bool& made)
{
    std::vector<char> target(4096);
    const ssize_t length = readlink(sourcePath.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error and adds no terminator. A result that fills all
    // 4096 bytes may be cut and is refused; at most 4095 leave room for the '\0'.
    if (length < 0 || static_cast<size_t>(length) >= target.size())
        return false;
    target[static_cast<size_t>(length)] = '\0';
    made = symlinkat(target.data(), folder, name.c_str()) == 0;
    return made;
}

bool copyFolder(const std::string& sourcePath, const struct stat& sourceInfo, int folder, const std::string& name,
    bool& made)
{
    // Starts as 0700 and gets the source's mode last: a mode such as 0555 would keep an ordinary
    // owner from adding the entries.
    if (mkdirat(folder, name.c_str(), 0700) != 0)
        return false;
    made = true;
    UniqueFd copy(openat(folder, name.c_str(), kDirectoryFlags));
    if (!copy.valid())
        return false;
    UniqueFd source(open(sourcePath.c_str(), kDirectoryFlags));
    if (!source.valid())
        return false;
    const auto names = platform::listFolder(source.get());
    if (!names)
        return false;
    // Recurses through copyItem, with each entry created relative to the new folder's handle. The
    // first failure ends the copy, and the copyItem call for this folder then removes the partial
    // tree.
    for (const std::string& entry : *names)
        if (!copyItem(sourcePath + "/" + entry, copy.get(), entry))
            return false;
    return fchmod(copy.get(), sourceInfo.st_mode & 07777) == 0;
}

// Removes an item that may vanish on its own meanwhile: a missing item counts as removed.
bool removeIfPresent(int folder, const std::string& name)
{
    // removeItem also answers false for a missing item, so a second look tells "already gone" from
    // "could not be removed".
    return removeItem(folder, name) || !itemStatus(folder, name);
}

// Creates nameInFolder as a folder with owner, group and mode and answers an open handle on it;
// an invalid handle when it could not be made or given all three (nothing is then left behind).
UniqueFd makeFolder(int folder, const std::string& nameInFolder, uid_t owner, gid_t group, mode_t mode)
{
    // Private until owner and group are set; the fchmod below then gives the exact mode, whatever
    // the umask is.
    if (mkdirat(folder, nameInFolder.c_str(), 0700) != 0)
        return UniqueFd();
    UniqueFd made(openat(folder, nameInFolder.c_str(), kDirectoryFlags));
    if (made.valid() && fchown(made.get(), owner, group) == 0 && fchmod(made.get(), mode) == 0)
        return made;
    unlinkat(folder, nameInFolder.c_str(), AT_REMOVEDIR);
    return UniqueFd();
}

// How openSlot goes: with attributes, missing folders on the way are made and listed in made;
// with refused, folders on the way are judged and the first one refused ends the walk.
struct SlotWalk {
    const NewFolderAttributes* attributes = nullptr;
    std::vector<std::string>* made = nullptr;
    std::optional<RefusedFolder>* refused = nullptr;
};

// True when the open folder at fixedPath may lie on the way; otherwise walk.refused says why.
bool acceptFolderOnTheWay(int folder, const std::string& fixedPath, const SlotWalk& walk)
{
    // Without a place to report a refusal nothing is judged, which is how the plain openItemSlot
    // accepts every folder.
    if (!walk.refused)
        return true;
    struct stat status {};
    std::optional<std::string> reason;
    // A folder whose status cannot be read is refused, with the system's error text as the reason.
    if (fstat(folder, &status) != 0)
        reason = strerror(errno);
    else
        reason = untrustedFolderReason(fixedPath, status);
    if (!reason)
        return true;
    *walk.refused = RefusedFolder { platform::systemPath(fixedPath), *reason };
    return false;
}

std::optional<ItemSlot> openSlot(const std::string& fixedPath, const SlotWalk& walk)
{
    std::vector<std::string> components = componentsOf(fixedPath);
    if (fixedPath.empty() || fixedPath.front() != '/' || components.empty())
        return std::nullopt;
    // O_NOFOLLOW would not stop "..", which is a real folder entry and could lead the walk above
    // the system root.
    for (const std::string& component : components)
        if (component == "..")
            return std::nullopt;
    const std::string root = platform::systemRoot();
    // The system root itself is opened without O_NOFOLLOW and is not judged; both rules begin with
    // the first component below it.
    UniqueFd folder(open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::nullopt;
    std::string reached;
    // Stops before the last component: for "/a/b/c" it opens a, then b, and c becomes the slot's
    // name whether or not it exists.
    for (size_t index = 0; index + 1 < components.size(); ++index) {
        const std::string& name = components[index];
        reached += "/" + name;
        UniqueFd next(openat(folder.get(), name.c_str(), kDirectoryFlags));
        // Only a missing entry is created. A link or a plain file gives another error and ends the
        // walk.
        if (!next.valid() && errno == ENOENT && walk.attributes) {
            next = makeFolder(folder.get(), name, walk.attributes->owner, walk.attributes->group, walk.attributes->mode);
            if (next.valid())
                walk.made->push_back(platform::systemPath(reached));
        }
        // A folder made just now is judged like the others. Attributes of 0775, for instance,
        // would be refused here, although the folder has already been listed in made.
        if (!next.valid() || !acceptFolderOnTheWay(next.get(), reached, walk))
            return std::nullopt;
        // The next name is looked up from this handle, so renaming a folder already passed cannot
        // divert the walk.
        folder = std::move(next);
    }
    ItemSlot slot;
    slot.folder = std::move(folder);
    slot.name = components.back();
    slot.path = platform::systemPath(fixedPath);
    return slot;
}

bool isSupportFolder(const std::string& fixedPath)
{
    return fixedPath == kApplicationSupportFolder || fixedPath == kDrivesteadFolder;
}

}  // namespace

std::string ItemSlot::handlePath(const std::string& nameInFolder) const
{
    // "self" is whichever process resolves the path, so it works only in this process and only
    // while the slot keeps its folder open.
    return "/proc/self/fd/" + std::to_string(folder.get()) + "/" + nameInFolder;
}

std::optional<ItemSlot> openItemSlot(const std::string& fixedPath)
{
    return openSlot(fixedPath, SlotWalk {});
}

bool belongsToAnotherUser(const struct stat& status)
{
    // The second test lets a run without root rights treat its own items as it would root's.
    return status.st_uid != 0 && status.st_uid != geteuid();
}

std::optional<std::string> untrustedFolderReason(const std::string& fixedPath, const struct stat& status)
{
    if (belongsToAnotherUser(status))
        return "it belongs to user " + std::to_string(status.st_uid);
    // 0755 has neither write bit and passes; 0775 has the group's (0020) and goes on to the
    // exception below.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    // The whole mode must match: with the sticky bit in 01777 users cannot rename or remove each
    // other's entries, while 0777 would allow it. The path must match as text too, which works
    // because openSlot rebuilds it without doubled slashes.
    if (status.st_uid == 0 && (status.st_mode & 07777) == 01777 && isSupportFolder(fixedPath))
        return std::nullopt;
    return std::string("users other than its owner may write in it");
}

std::optional<ItemSlot> openTrustedItemSlot(const std::string& fixedPath, std::optional<RefusedFolder>& refused)
{
    return openSlot(fixedPath, SlotWalk { nullptr, nullptr, &refused });
}

std::optional<ItemSlot> openItemSlot(const std::string& fixedPath, const NewFolderAttributes& attributes,
    std::vector<std::string>& made, std::optional<RefusedFolder>& refused)
{
    return openSlot(fixedPath, SlotWalk { &attributes, &made, &refused });
}

std::optional<struct stat> itemStatus(int folder, const std::string& nameInFolder)
{
    struct stat info {};
    // Any failure gives nothing, not just a missing item.
    if (fstatat(folder, nameInFolder.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

bool removeItem(int folder, const std::string& nameInFolder)
{
    const auto info = itemStatus(folder, nameInFolder);
    if (!info)
        return false;
    if (S_ISDIR(info->st_mode)) {
        // If a link replaced the folder since the status was read, this open fails and nothing
        // behind the link is touched.
        UniqueFd inside(openat(folder, nameInFolder.c_str(), kDirectoryFlags));
        if (!inside.valid())
            return false;
        const auto names = platform::listFolder(inside.get());
        if (!names)
            return false;
        // Entries that vanish during the walk do not count as failures, but one that stays ends
        // the removal with the rest left in place.
        for (const std::string& entry : *names)
            if (!removeIfPresent(inside.get(), entry))
                return false;
        // Fails if something was added to the folder after it was listed.
        return unlinkat(folder, nameInFolder.c_str(), AT_REMOVEDIR) == 0;
    }
    return unlinkat(folder, nameInFolder.c_str(), 0) == 0;
}

bool copyItem(const std::string& sourcePath, int folder, const std::string& nameInFolder)
{
    struct stat sourceInfo {};
    if (lstat(sourcePath.c_str(), &sourceInfo) != 0)
        return false;
    bool made = false;
    bool copied = false;
    // Sockets, devices and pipes match no branch: nothing is made and the answer is false, which
    // also fails the copy of a folder that holds one.
    if (S_ISLNK(sourceInfo.st_mode))
        copied = copySymbolicLink(sourcePath, folder, nameInFolder, made);
    else if (S_ISREG(sourceInfo.st_mode))
        copied = copyRegularFile(sourcePath, sourceInfo, folder, nameInFolder, made);
    else if (S_ISDIR(sourceInfo.st_mode))
        copied = copyFolder(sourcePath, sourceInfo, folder, nameInFolder, made);
    // made guards an item that stood at the name before: it is still false when the creating call
    // was refused, so that item stays.
    if (!copied && made)
        removeIfPresent(folder, nameInFolder);
    return copied;
}

std::optional<std::string> copyToTemporaryName(const std::string& sourcePath, const ItemSlot& slot)
{
    const auto name = freshHiddenName(slot.folder.get(), slot.name);
    // A failed copy has already cleaned up after itself. After success the hidden item is the
    // caller's to place or remove.
    if (!name || !copyItem(sourcePath, slot.folder.get(), *name))
        return std::nullopt;
    return name;
}

Placement placeItem(int folder, const std::string& incoming, const std::string& nameInFolder, OwnItems ownItems)
{
    Placement placement;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Looked up afresh on each attempt, because a retry means that the place changed.
        placement.displaced = itemStatus(folder, nameInFolder);
        if (!placement.displaced) {
            // RENAME_NOREPLACE joins the test for an empty place and the move in one step, so an
            // item that appears in between is not overwritten.
            if (renameat2(folder, incoming.c_str(), folder, nameInFolder.c_str(), RENAME_NOREPLACE) == 0) {
                placement.placed = true;
                return placement;
            }
            if (errno == EEXIST)
                continue;  // taken meanwhile
            return placement;
        }
        // Keep protects only items of root or of the running user; another user's item is still
        // exchanged and set aside.
        if (!belongsToAnotherUser(*placement.displaced) && ownItems == OwnItems::Keep)
            return placement;
        // The exchange swaps both names at once. Afterwards incoming names the displaced item,
        // which disposeOfDisplaced deals with.
        if (renameat2(folder, incoming.c_str(), folder, nameInFolder.c_str(), RENAME_EXCHANGE) == 0) {
            placement.placed = true;
            disposeOfDisplaced(folder, incoming, nameInFolder, ownItems, placement);
            return placement;
        }
        // ENOENT may mean that either name is missing. Only if incoming still exists was it the
        // place that emptied, and then another attempt makes sense.
        if (errno != ENOENT || !itemStatus(folder, incoming))
            return placement;
        // The place was emptied meanwhile: try again.
    }
    return placement;
}

Placement placeNewFolder(const ItemSlot& slot, uid_t owner, gid_t group, mode_t mode, OwnItems ownItems)
{
    const int folder = slot.folder.get();
    const auto name = freshHiddenName(folder, slot.name);
    // Owner, group and mode are complete before the folder appears at its final name, so nobody
    // finds it there half prepared.
    if (!name || !makeFolder(folder, *name, owner, group, mode).valid())
        return Placement {};
    Placement placement = placeItem(folder, *name, slot.name, ownItems);
    // Only for a folder that was not placed: after an exchange this name belonged to the displaced
    // item instead.
    if (!placement.placed)
        unlinkat(folder, name->c_str(), AT_REMOVEDIR);
    return placement;
}

}  // namespace kzr
