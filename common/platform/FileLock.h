#pragma once

#include "UniqueFd.h"

#include <sys/types.h>

#include <string>
#include <utility>

namespace platform {

// Holds an exclusive advisory lock (flock) on a file for its lifetime; the system releases it
// when the process ends, however it ends. A symbolic link at the lock's path is never followed.
class ExclusiveFileLock {
public:
    // Waits for the lock on the file at lockPath when another holder has it. The file is created
    // (0644, less the umask) when missing and opened read-only when it cannot be opened for
    // writing. held() is false when the file could not be opened; nothing is locked then.
    explicit ExclusiveFileLock(const std::string& lockPath);
    // Holds nothing.
    ExclusiveFileLock() = default;

    // How tryToTake went: Taken, the lock is held; HeldElsewhere, another open file has it now;
    // CannotOpen and CannotLock carry the errno value of the call that failed.
    enum class Outcome { Taken, HeldElsewhere, CannotOpen, CannotLock };
    struct Attempt;

    // Takes the lock on the file at lockPath without waiting. The file is created with mode (less
    // the umask) when missing and must be writable; the attempt's lock is held only when Taken.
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
