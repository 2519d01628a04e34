#include "FileLock.h"

#include "SystemLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kOthersBits = 077;

struct OpenedLockFile {
    UniqueFd fd;
    int error = 0;  // errno when fd holds nothing
};

// Opens an existing or new lock file; an entry of another user is reported as EPERM.
OpenedLockFile openOnce(const std::string& lockPath, mode_t mode, bool readOnlyAllowed)
{
    UniqueFd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode & ~kOthersBits));
    if (!fd.valid() && readOnlyAllowed && errno == EACCES)
        fd = UniqueFd(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return { UniqueFd(), errno };
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return { UniqueFd(), errno };
    if (info.st_uid != geteuid())
        return { UniqueFd(), EPERM };
    if (!S_ISREG(info.st_mode))
        return { UniqueFd(), EINVAL };
    if ((info.st_mode & kOthersBits) != 0 && fchmod(fd.get(), info.st_mode & 0700) != 0)
        return { UniqueFd(), errno };
    return { std::move(fd), 0 };
}

// Takes whatever another user put at lockPath out of the way, when this user may: a file, link,
// pipe or socket is removed, a folder (which may hold anything) moved into a new folder of this
// user's beside it. False when the entry is this user's, missing, or cannot be moved.
bool setAsideOthersEntry(const std::string& lockPath)
{
    struct stat info {};
    if (lstat(lockPath.c_str(), &info) != 0 || info.st_uid == geteuid())
        return false;
    std::string aside;
    if (S_ISDIR(info.st_mode)) {
        std::string folder = lockPath + ".aside.XXXXXX";
        if (mkdtemp(folder.data()) == nullptr)
            return false;
        aside = folder + "/entry";
        if (rename(lockPath.c_str(), aside.c_str()) != 0) {
            rmdir(folder.c_str());
            return false;
        }
    } else if (unlink(lockPath.c_str()) != 0) {
        return false;
    }
    systemLog("Took away " + lockPath + " of user " + std::to_string(info.st_uid)
              + (aside.empty() ? std::string() : " (moved to " + aside + ")"));
    return true;
}

// The lock file at lockPath as this user's own (see the class comment).
OpenedLockFile openOwnLockFile(const std::string& lockPath, mode_t mode, bool readOnlyAllowed)
{
    OpenedLockFile opened = openOnce(lockPath, mode, readOnlyAllowed);
    // Whatever failed (another user's file, link or folder; protected_regular denying even root
    // another user's file in a sticky folder), an entry of another user is taken away once.
    if (!opened.fd.valid() && setAsideOthersEntry(lockPath))
        opened = openOnce(lockPath, mode, readOnlyAllowed);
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
            systemLog("Lock file " + lockPath + " belongs to another user; not taken");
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
