#include "FileLock.h"

#include "SystemLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kOthersBits = 077;

struct OpenedLockFile {
    UniqueFd fd;
    int error = 0;  // errno when fd holds nothing
};

// A lock path as its folder, opened once, and the name inside it: every later step on the entry
// works on that folder, whatever happens to the path meanwhile.
struct LockPlace {
    UniqueFd folder;
    std::string name;
    int error = 0;  // errno when folder holds nothing
};

LockPlace placeOf(const std::string& lockPath)
{
    const size_t slash = lockPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : lockPath.substr(0, slash == 0 ? 1 : slash);
    LockPlace place { UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        slash == std::string::npos ? lockPath : lockPath.substr(slash + 1) };
    if (!place.folder.valid())
        place.error = errno;
    return place;
}

// Whether an entry with this status is not this user's lock file to take: another user's, or a
// file of this user's that has a second name somewhere (narrowing its mode would change that
// file too).
bool isForeign(const struct stat& info)
{
    return info.st_uid != geteuid() || (S_ISREG(info.st_mode) && info.st_nlink != 1);
}

// Opens an existing or new lock file; a foreign entry (see isForeign) is reported as EPERM.
OpenedLockFile openOnce(const LockPlace& place, mode_t mode, bool readOnlyAllowed)
{
    const int folder = place.folder.get();
    const char* name = place.name.c_str();
    UniqueFd fd(openat(folder, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode & ~kOthersBits));
    if (!fd.valid() && readOnlyAllowed && errno == EACCES)
        fd = UniqueFd(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return { UniqueFd(), errno };
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return { UniqueFd(), errno };
    if (isForeign(info))
        return { UniqueFd(), EPERM };
    if (!S_ISREG(info.st_mode))
        return { UniqueFd(), EINVAL };
    if ((info.st_mode & kOthersBits) != 0 && fchmod(fd.get(), info.st_mode & 0700) != 0)
        return { UniqueFd(), errno };
    return { std::move(fd), 0 };
}

// A free name beside the lock file for what is set aside: "<name>.aside.<six letters>".
std::string asideName(const std::string& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string aside = name + ".aside.";
    for (int i = 0; i < 6; ++i)
        aside += kLetters[pick(source)];
    return aside;
}

// Renames a foreign entry at the lock's place (see isForeign: a file, link, pipe or folder of
// another user, or a file of this user with a second name) to a new name beside it, where its
// owner finds it; nothing of it is opened, changed or removed. False when the entry is this
// user's own otherwise, missing, or cannot be renamed (this user may not in a sticky folder).
bool setAsideForeignEntry(const std::string& lockPath, const LockPlace& place)
{
    struct stat info {};
    if (fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !isForeign(info))
        return false;
    constexpr int kMaximumNameTries = 100;
    for (int attempt = 0; attempt < kMaximumNameTries; ++attempt) {
        const std::string aside = asideName(place.name);
        if (renameat2(place.folder.get(), place.name.c_str(), place.folder.get(), aside.c_str(), RENAME_NOREPLACE) == 0) {
            systemLog("Set aside " + lockPath + " of user " + std::to_string(info.st_uid)
                      + (info.st_nlink > 1 && !S_ISDIR(info.st_mode) ? " (a file with more than one name)" : "")
                      + " as " + aside);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The lock file at lockPath as this user's own (see the class comment).
OpenedLockFile openOwnLockFile(const std::string& lockPath, mode_t mode, bool readOnlyAllowed)
{
    const LockPlace place = placeOf(lockPath);
    if (!place.folder.valid())
        return { UniqueFd(), place.error };
    OpenedLockFile opened = openOnce(place, mode, readOnlyAllowed);
    // Whatever failed (another user's file, link or folder; protected_regular denying even root
    // another user's file in a sticky folder; a second name), a foreign entry is set aside once.
    if (!opened.fd.valid() && setAsideForeignEntry(lockPath, place))
        opened = openOnce(place, mode, readOnlyAllowed);
    return opened;
}

bool tryFlock(int fd, int& error)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath, std::chrono::milliseconds wait)
{
    OpenedLockFile opened = openOwnLockFile(lockPath, 0600, true);
    if (!opened.fd.valid()) {
        if (opened.error == EPERM)
            systemLog("Lock file " + lockPath + " is not this user's own file and cannot be set aside; not taken");
        return;
    }
    // The holder is one of this user's own programs; it is waited for, a while.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (int error = 0; !tryFlock(opened.fd.get(), error);) {
        if (error != EWOULDBLOCK) {
            systemLog("Cannot lock " + lockPath + ": " + std::strerror(error));
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            systemLog("Gave up waiting for the lock " + lockPath + " after "
                      + std::to_string(wait.count()) + " ms");
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    mFd = std::move(opened.fd);
}

ExclusiveFileLock::Attempt ExclusiveFileLock::tryToTake(const std::string& lockPath, mode_t mode)
{
    OpenedLockFile opened = openOwnLockFile(lockPath, mode, false);
    if (!opened.fd.valid())
        return { Outcome::CannotOpen, opened.error, ExclusiveFileLock() };
    int error = 0;
    if (!tryFlock(opened.fd.get(), error)) {
        if (error == EWOULDBLOCK)
            return { Outcome::HeldElsewhere, 0, ExclusiveFileLock() };
        return { Outcome::CannotLock, error, ExclusiveFileLock() };
    }
    return { Outcome::Taken, 0, ExclusiveFileLock(std::move(opened.fd)) };
}

}  // namespace platform
