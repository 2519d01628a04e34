/*
 * Moves and closes an owned descriptor, emptying the object through release before ::close runs,
 * so one object never closes it twice.
 */
#include "UniqueFd.h"

#include <unistd.h>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        close();
        mFd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    close();
}

int UniqueFd::release()
{
    const int fd = mFd;
    mFd = -1;
    return fd;
}

int UniqueFd::close()
{
    if (mFd < 0)
        return 0;
    return ::close(release());
}

}  // namespace platform
