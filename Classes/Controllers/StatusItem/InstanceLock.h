#pragma once

#include "platform/FileLock.h"

#include <QString>

// One running instance per user: an exclusive lock on a file in the user's home
// (~/Library/Caches/<name>.lock), held for the life of the object and released by the system
// when the process ends, however it ends.
class InstanceLock {
public:
    explicit InstanceLock(const QString& name);

    // True when this process holds the lock; false when another instance does (or the file
    // cannot be opened, see error()).
    bool acquire();
    QString error() const { return mError; }

private:
    QString mPath;
    QString mError;
    platform::ExclusiveFileLock mLock;
};
