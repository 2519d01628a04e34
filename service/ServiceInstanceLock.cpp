#include "ServiceInstanceLock.h"

#include "platform/SystemRoot.h"

#include <cstring>

namespace service {

std::string ServiceInstanceLock::lockPath()
{
    return platform::systemPath("/var/run/zerva/zerva_kz_service.lock");
}

bool ServiceInstanceLock::acquire(std::string& error)
{
    using Outcome = platform::ExclusiveFileLock::Outcome;
    const std::string path = lockPath();
    if (!platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755)) {
        error = "cannot create the folder of " + path;
        return false;
    }
    auto attempt = platform::ExclusiveFileLock::tryToTake(path, 0600);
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
