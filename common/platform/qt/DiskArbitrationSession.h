#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QFileSystemWatcher;

// Hears disks that appear while a peek callback is registered and that the system cannot read,
// and claims the ones the callback asks for.
//
// A disk is a device-registry entry with a "BSD Name" (DeviceRegistry.h); it appears when its
// entry is new in the registry, and is unreadable while no volume of the mount table
// (MountTable.h) lies on it. Disks present at registration are known, not announced. A claim is
// recorded (claimedDisks, diskClaimed) and lasts as long as the session. A registry tree that does
// not count is neither read nor watched. Main thread only.
class DiskArbitrationSession : public QObject {
    Q_OBJECT
public:
    // Answers true to claim the disk with that BSD name.
    using PeekCallback = std::function<bool(const QString& bsdName)>;

    explicit DiskArbitrationSession(QObject* parent = nullptr);

    // Starts hearing new disks; replaces an earlier callback.
    void registerDiskPeekCallback(PeekCallback callback);
    // Stops hearing them; the claims made stay recorded.
    void unregisterDiskPeekCallback();
    bool isRegistered() const { return static_cast<bool>(mPeek); }

    // A disk the system announced as unreadable: asks the callback, claims when it says so.
    void diskAppeared(const QString& bsdName);

    QStringList claimedDisks() const { return mClaimed; }
    // The registry's folders watched now: every folder of the tree while registered and the tree
    // counts, else none.
    QStringList watchedFolders() const;

signals:
    void diskClaimed(const QString& bsdName);

private:
    void registryChanged();
    void watchRegistryFolders();
    static QSet<QString> registryDisks();
    static bool isReadable(const QString& bsdName);

    QFileSystemWatcher* mWatcher = nullptr;
    PeekCallback mPeek;
    QSet<QString> mKnown;
    QStringList mClaimed;
};
