#pragma once

// Holds an exclusive lock, shared by every test process of this build, while a test starts
// processes named like the system's programs ("Zerva Drivestead", "KZRStatusItem") or depends on
// whether such a process runs.
class ProcessListLock {
public:
    ProcessListLock();
    ~ProcessListLock();
    ProcessListLock(const ProcessListLock&) = delete;
    ProcessListLock& operator=(const ProcessListLock&) = delete;

private:
    int mFd = -1;
};
