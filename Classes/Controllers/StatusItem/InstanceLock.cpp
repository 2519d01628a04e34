#include "InstanceLock.h"

#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

InstanceLock::InstanceLock(const QString& name)
    : mPath(QString::fromStdString(platform::homePath("Library/Caches/" + name.toStdString() + ".lock")))
{
}

InstanceLock::~InstanceLock()
{
    if (mFd >= 0)
        close(mFd);
}

bool InstanceLock::acquire()
{
    if (mFd >= 0)
        return true;
    const std::string path = mPath.toStdString();
    platform::makeFolders(path.substr(0, path.find_last_of('/')), 0700);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        mError = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        mError = errno == EWOULDBLOCK ? QStringLiteral("another instance is running") : QString::fromLocal8Bit(strerror(errno));
        close(fd);
        return false;
    }
    mFd = fd;
    return true;
}
