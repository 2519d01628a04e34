/*
 * Builds the lock's path under the system root, prepares the folders leading to it and then tries
 * once for the lock. acquire() takes these steps in order and gives up at the first that fails,
 * leaving the reason in error. What it wins is kept in mLock, so the lock lasts as long as the
 * object.
 */
#include "ServiceInstanceLock.h"

#include "platform/OwnFolder.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <cstring>

namespace service {

std::string ServiceInstanceLock::lockFolder()
{
    return platform::systemPath("/var/run/zerva/service");
}

std::string ServiceInstanceLock::lockPath()
{
    return lockFolder() + "/zerva_kz_service.lock";
}

bool ServiceInstanceLock::acquire(std::string& error)
{
    using Outcome = platform::ExclusiveFileLock::Outcome;
    const std::string folder = lockFolder();
    // For a folder ending in /var/run/zerva/service this makes /var/run/zerva; the last part is
    // left to prepareOwnFolder below.
    if (!platform::makeFolders(folder.substr(0, folder.find_last_of('/')), 0755)) {
        error = "cannot create the folder of " + folder;
        return false;
    }
    // The lock's folder is the service's own, so nothing another user does in the ports folder
    // reaches the lock file.
    std::string problem;
    std::string notice;
    const bool prepared = platform::prepareOwnFolder(folder, 0755, problem, notice);
    // Logged before the result is looked at, so a notice is not lost when the preparation fails.
    if (!notice.empty())
        platform::systemLog(notice);
    if (!prepared) {
        error = problem;
        return false;
    }
    const std::string path = lockPath();
    auto attempt = platform::ExclusiveFileLock::tryToTake(path, 0600);
    // Only the lock member is moved from; outcome and error can still be read below.
    mLock = std::move(attempt.lock);
    if (attempt.outcome == Outcome::HeldElsewhere)
        error = "another zerva_kz_service is already running under this system root";
    else if (attempt.outcome == Outcome::CannotOpen)
        error = "cannot open " + path + ": " + std::strerror(attempt.error);
    else if (attempt.outcome == Outcome::CannotLock)
        error = "cannot lock " + path + ": " + std::strerror(attempt.error);
    return mLock.held();
}

}  // namespace service
