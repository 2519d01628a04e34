#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace platform {

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath)
    : mFd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644))
{
    if (!mFd.valid())
        mFd = UniqueFd(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!mFd.valid())
        return;
    while (flock(mFd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
