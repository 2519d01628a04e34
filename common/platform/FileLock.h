#pragma once

#include "UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>

namespace platform {

// Holds an exclusive advisory lock (flock) on a file for its lifetime; the system releases it
// when the process ends, however it ends. A symbolic link at the lock's path is never followed.
//
// A lock file is its owner's alone: it is created owner-only, a file of this user that others
// could open is narrowed to owner-only, and only a regular file of this user with no second name
// is ever locked. Whatever else stands at the lock's path (a file, link, pipe or folder of another
// user, or a file of this user with a second name, such as a link planted to one of this user's
// files elsewhere) is renamed aside to a new name beside it ("<name>.aside.<six letters>"), left
// as it is to its owner, and the file made afresh where this user may rename it (root in a folder
// open to every user), else the lock is refused. So no other user can hold a lock that this user
// waits for, nor keep this user from it, nor have this user change a file of their choosing. A
// link, pipe or folder of this user's own is refused, not moved.
class ExclusiveFileLock {
public:
    // How long the waiting constructor waits by default.
    static constexpr std::chrono::milliseconds kDefaultWait { 1000 };

    // Waits at most wait for the lock on the file at lockPath while another holder has it. The
    // file is created (0600) when missing and opened read-only when it is this user's and cannot
    // be opened for writing. held() is false when the file could not be opened or the lock was
    // not taken in time (said in the system log); nothing is locked then.
    explicit ExclusiveFileLock(const std::string& lockPath, std::chrono::milliseconds wait = kDefaultWait);
    // Holds nothing.
    ExclusiveFileLock() = default;

    // How tryToTake went: Taken, the lock is held; HeldElsewhere, another open file has it now;
    // CannotOpen and CannotLock carry the errno value of the call that failed (EPERM for an
    // entry of another user, or a file of this user with a second name, that cannot be set aside).
    enum class Outcome { Taken, HeldElsewhere, CannotOpen, CannotLock };
    struct Attempt;

    // Takes the lock on the file at lockPath without waiting. The file is created with mode (less
    // the umask, and never open to group or others) when missing and must be writable; the
    // attempt's lock is held only when Taken.
    static Attempt tryToTake(const std::string& lockPath, mode_t mode);

    bool held() const { return mFd.valid(); }

private:
    explicit ExclusiveFileLock(UniqueFd fd) : mFd(std::move(fd)) {}

    UniqueFd mFd;
};

struct ExclusiveFileLock::Attempt {
    Outcome outcome;
    int error;  // errno for CannotOpen and CannotLock, else 0
    ExclusiveFileLock lock;
};

}  // namespace platform
