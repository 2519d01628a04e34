#pragma once

#include "platform/FileLock.h"

#include <string>

namespace service {

// Keeps a second device service from starting under the same system root: an exclusive advisory
// lock on <system root>/var/run/zerva/service/zerva_kz_service.lock, held while the object lives and
// released by the system when the process ends, however it ends. The lock's folder "service" is
// the service's own (0755), made the way "system" is (platform/OwnFolder.h): whatever another user
// keeps at its place in the ports folder is renamed aside, so no other user can keep the service
// from starting.
class ServiceInstanceLock {
public:
    // Takes the lock without waiting. False with a reason in error when another service holds it
    // or the lock file cannot be opened.
    bool acquire(std::string& error);

    static std::string lockPath();
    static std::string lockFolder();

private:
    platform::ExclusiveFileLock mLock;
};

}  // namespace service
