#include "FileChangeWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <sys/stat.h>

FileChangeWatcher::FileChangeWatcher(QString filePath, QObject* parent)
    : QObject(parent)
    , mFilePath(std::move(filePath))
    , mWatcher(new QFileSystemWatcher(this))
{
    // Watched first, so that a change between the two is not lost.
    watchNearestFolder();
    mState = fileState();
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatcher::folderChanged);
}

QString FileChangeWatcher::nearestFolder() const
{
    QString folder = QFileInfo(mFilePath).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

void FileChangeWatcher::watchNearestFolder()
{
    // A folder below the one found may appear before the watch on it starts, and then nothing
    // would tell: once watched, look again until the nearest folder is the one watched.
    for (;;) {
        const QString folder = nearestFolder();
        const QStringList watched = mWatcher->directories();
        if (watched == QStringList { folder })
            return;
        if (!watched.isEmpty())
            mWatcher->removePaths(watched);
        if (!mWatcher->addPath(folder))
            return;
    }
}

void FileChangeWatcher::folderChanged()
{
    // A folder on the way may have appeared: move down to it.
    watchNearestFolder();
    const QString state = fileState();
    if (state == mState)
        return;
    mState = state;
    emit changed();
}

// Identity, size and modification time in one text; empty when the file is missing.
QString FileChangeWatcher::fileState() const
{
    struct stat info {};
    if (stat(QFile::encodeName(mFilePath).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec);
}
