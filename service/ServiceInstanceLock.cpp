#include "ServiceInstanceLock.h"

#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace service {

std::string ServiceInstanceLock::lockPath()
{
    return platform::systemPath("/var/run/zerva/zerva_kz_service.lock");
}

ServiceInstanceLock::~ServiceInstanceLock()
{
    if (mFd >= 0)
        close(mFd);
}

bool ServiceInstanceLock::acquire(std::string& error)
{
    const std::string path = lockPath();
    if (!platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755)) {
        error = "cannot create the folder of " + path;
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        close(fd);
        error = code == EWOULDBLOCK ? "another zerva_kz_service is already running under this system root"
                                    : "cannot lock " + path + ": " + std::strerror(code);
        return false;
    }
    mFd = fd;
    return true;
}

}  // namespace service
