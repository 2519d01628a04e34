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
// could open is narrowed to owner-only, and nothing of another user is ever locked: a file, link,
// pipe or folder that another user put at the lock's path is taken away (a folder is moved into a
// new folder beside it) and the file made afresh where this user may (root in the ports folder
// open to every user), else the lock is refused. So no other user can hold a lock that this user
// waits for, nor keep this user from it.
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
    // CannotOpen and CannotLock carry the errno value of the call that failed (EPERM for a file
    // of another user that cannot be removed).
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
