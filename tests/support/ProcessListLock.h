#pragma once

#include "FileLock.h"

// Holds an exclusive lock, shared by every test process of this build, while a test starts
// processes named like the system's programs ("Zerva Drivestead", "KZRStatusItem") or depends on
// whether such a process runs.
class ProcessListLock {
public:
    ProcessListLock();

private:
    platform::ExclusiveFileLock mLock;
};
