#include "MountWatcher.h"

#include "platform/MountTable.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

MountWatcher::MountWatcher(QObject* parent)
    : QObject(parent)
    , mWatcher(new QFileSystemWatcher(this))
{
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &MountWatcher::tableFolderChanged);
}

bool MountWatcher::isWatching() const
{
    return !mWatcher->directories().isEmpty();
}

void MountWatcher::start()
{
    if (isWatching())
        return;
    const QString folder = QFileInfo(QString::fromStdString(platform::MountTable::tablePath())).absolutePath();
    // Another user's folder at the table's place is no table of anyone's (and could be made to
    // change at will): it is not watched.
    if (platform::MountTable::tableFolderCounts() && mWatcher->addPath(folder))
        mKnown = mountPoints();
}

void MountWatcher::tableFolderChanged()
{
    emit tableChanged();
    const QSet<QString> now = mountPoints();
    const bool mounted = !(now - mKnown).isEmpty();
    mKnown = now;
    if (mounted)
        emit volumeMounted();
}

QSet<QString> MountWatcher::mountPoints()
{
    QSet<QString> points;
    for (const platform::MountedVolume& volume : platform::MountTable::mountedVolumes())
        points.insert(QString::fromStdString(volume.mountPoint));
    return points;
}
