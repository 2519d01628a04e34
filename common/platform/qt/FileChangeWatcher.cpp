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
    mState = fileState();
    watchNearestFolder();
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatcher::folderChanged);
}

void FileChangeWatcher::watchNearestFolder()
{
    QString folder = QFileInfo(mFilePath).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    const QStringList watched = mWatcher->directories();
    if (watched == QStringList { folder })
        return;
    if (!watched.isEmpty())
        mWatcher->removePaths(watched);
    mWatcher->addPath(folder);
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
