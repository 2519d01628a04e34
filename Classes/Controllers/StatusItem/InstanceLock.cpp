/*
 * Takes a per-user file lock so that a second process using the same name can tell that it is not
 * the first.
 */
#include "InstanceLock.h"

#include "platform/SystemRoot.h"

#include <cstring>

InstanceLock::InstanceLock(const QString& name)
    : mPath(QString::fromStdString(platform::homePath("Library/Caches/" + name.toStdString() + ".lock")))
{
}

bool InstanceLock::acquire()
{
    // A repeated call keeps the lock already held instead of trying the file again.
    if (mLock.held())
        return true;
    const std::string path = mPath.toStdString();
    platform::makeFolders(path.substr(0, path.find_last_of('/')), 0700);
    auto attempt = platform::ExclusiveFileLock::tryToTake(path, 0600);
    // Moved into the member so that the lock outlives this call.
    mLock = std::move(attempt.lock);
    if (attempt.outcome == platform::ExclusiveFileLock::Outcome::HeldElsewhere)
        mError = QStringLiteral("another instance is running");
    else if (!mLock.held())
        mError = QString::fromLocal8Bit(strerror(attempt.error));
    return mLock.held();
}
