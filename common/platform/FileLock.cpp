#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

UniqueFd openForWriting(const std::string& lockPath, mode_t mode)
{
    return UniqueFd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
}

}  // namespace

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath)
    : mFd(openForWriting(lockPath, 0644))
{
    if (!mFd.valid())
        mFd = UniqueFd(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!mFd.valid())
        return;
    while (flock(mFd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

ExclusiveFileLock::Attempt ExclusiveFileLock::tryToTake(const std::string& lockPath, mode_t mode)
{
    UniqueFd fd = openForWriting(lockPath, mode);
    if (!fd.valid())
        return { Outcome::CannotOpen, errno, ExclusiveFileLock() };
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            return { Outcome::HeldElsewhere, 0, ExclusiveFileLock() };
        return { Outcome::CannotLock, error, ExclusiveFileLock() };
    }
    return { Outcome::Taken, 0, ExclusiveFileLock(std::move(fd)) };
}

}  // namespace platform
