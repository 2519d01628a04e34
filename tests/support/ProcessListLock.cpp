#include "ProcessListLock.h"

#include "Sandbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

ProcessListLock::ProcessListLock()
{
    const std::string path = testing_support::buildFolder() + "/tests/process-list.lock";
    mFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mFd >= 0) {
        while (flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

ProcessListLock::~ProcessListLock()
{
    if (mFd >= 0)
        close(mFd);
}
