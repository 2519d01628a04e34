/*
 * Finds new disks by comparing snapshots of the device registry. A change in a watched folder
 * leads to registryChanged(), which takes a new set of disk names, subtracts the known set and
 * passes the unreadable newcomers to diskAppeared(), where the peek callback decides on a claim.
 * The callback doubles as the on/off switch: without one, changes are ignored.
 */
#include "DiskArbitrationSession.h"

#include "platform/DeviceRegistry.h"
#include "platform/MountTable.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileSystemWatcher>

#include <algorithm>

DiskArbitrationSession::DiskArbitrationSession(QObject* parent)
    : QObject(parent)
    , mWatcher(new QFileSystemWatcher(this))
{
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &DiskArbitrationSession::registryChanged);
}

void DiskArbitrationSession::registerDiskPeekCallback(PeekCallback callback)
{
    mPeek = std::move(callback);
    // Watches start before the snapshot, so a disk added between the two still triggers a
    // notification.
    watchRegistryFolders();
    mKnown = registryDisks();
}

void DiskArbitrationSession::unregisterDiskPeekCallback()
{
    mPeek = nullptr;
    if (!mWatcher->directories().isEmpty())
        mWatcher->removePaths(mWatcher->directories());
}

void DiskArbitrationSession::diskAppeared(const QString& bsdName)
{
    if (!mPeek || !mPeek(bsdName))
        return;
    platform::logTrace("will claim %s", qPrintable(bsdName));
    // The list holds a name once, but diskClaimed is emitted again if a claimed disk reappears and
    // the callback agrees.
    if (!mClaimed.contains(bsdName))
        mClaimed << bsdName;
    platform::logTrace("successfully claiming %s", qPrintable(bsdName));
    emit diskClaimed(bsdName);
}

void DiskArbitrationSession::registryChanged()
{
    if (!mPeek)
        return;
    // New folders may have come with the change, and they need watches of their own.
    watchRegistryFolders();
    const QSet<QString> now = registryDisks();
    QStringList appeared = (now - mKnown).values();
    // Replaced as a whole, so a disk that goes is forgotten and counts as new on its return. A
    // disk that is readable now is also known from here on and is not offered later if its volume
    // is unmounted.
    mKnown = now;
    // QSet has no fixed order; sorting makes the order of the callbacks repeatable. It is by text,
    // so disk10 comes before disk2.
    std::sort(appeared.begin(), appeared.end());
    for (const QString& disk : appeared) {
        if (!isReadable(disk))
            diskAppeared(disk);
    }
}

// The registry's entries lie at any depth: every folder of the tree is watched, while the tree
// counts (DeviceRegistry.h); of a tree that does not, nothing is. The tree is not made here: a
// folder this program made in the ports folder would be its user's, which root's programs refuse.
void DiskArbitrationSession::watchRegistryFolders()
{
    if (!platform::RegistryEntry::treeCounts()) {
        if (!mWatcher->directories().isEmpty())
            mWatcher->removePaths(mWatcher->directories());
        return;
    }
    const QString root = QString::fromStdString(platform::RegistryEntry::registryFolder());
    QStringList folders { root };
    QDirIterator below(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (below.hasNext())
        folders << below.next();
    const QStringList watched = mWatcher->directories();
    for (const QString& folder : folders) {
        if (!watched.contains(folder))
            mWatcher->addPath(folder);
    }
}

QSet<QString> DiskArbitrationSession::registryDisks()
{
    QSet<QString> disks;
    // Walks the tree with an explicit stack. The entry is copied out before pop_back(), as a
    // reference to it would dangle.
    std::vector<platform::RegistryEntry> pending { platform::RegistryEntry::root() };
    while (!pending.empty()) {
        const platform::RegistryEntry entry = pending.back();
        pending.pop_back();
        const platform::PlistPtr name = entry.property("BSD Name");
        if (name && plist_get_node_type(name.get()) == PLIST_STRING)
            disks.insert(QString::fromStdString(platform::plistStringValue(name.get())));
        const auto children = entry.children();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return disks;
}

bool DiskArbitrationSession::isReadable(const QString& bsdName)
{
    const std::string disk = bsdName.toStdString();
    const auto volumes = platform::MountTable::mountedVolumes();
    // One mounted volume on the disk is enough to make it readable.
    return std::any_of(volumes.begin(), volumes.end(),
        [&](const platform::MountedVolume& volume) { return platform::MountTable::volumeLiesOnDisk(volume.diskId, disk); });
}

QStringList DiskArbitrationSession::watchedFolders() const
{
    return mWatcher->directories();
}
