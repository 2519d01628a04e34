#pragma once

#include "platform/FileLock.h"

#include <string>

namespace service {

// Keeps a second device service from starting under the same system root: an exclusive advisory
// lock on <system root>/var/run/zerva/zerva_kz_service.lock, held while the object lives and
// released by the system when the process ends, however it ends.
class ServiceInstanceLock {
public:
    // Takes the lock without waiting. False with a reason in error when another service holds it
    // or the lock file cannot be opened.
    bool acquire(std::string& error);

    static std::string lockPath();

private:
    platform::ExclusiveFileLock mLock;
};

}  // namespace service
