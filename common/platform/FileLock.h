#pragma once

#include "UniqueFd.h"

#include <string>

namespace platform {

// Holds an exclusive advisory lock (flock) on the file at lockPath for its lifetime, waiting for
// it when another holder has it. The file is created (0644, less the umask) when missing and
// opened read-only when it cannot be opened for writing; a symbolic link there is not followed.
// held() is false when the file could not be opened; nothing is locked then.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& lockPath);

    bool held() const { return mFd.valid(); }

private:
    UniqueFd mFd;
};

}  // namespace platform
