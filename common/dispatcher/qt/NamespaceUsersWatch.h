#pragma once

#include <QObject>

#include <sys/types.h>

#include <functional>

class QFileSystemWatcher;
class QTimer;

// Finds the users who have a namespace folder (platform::usersWithNamespaceFolders), at once and
// again shortly after each change of the folders those appear in, and tells each one not known
// yet to found. Changes that come close together are looked at once, so a user who keeps changing
// those folders costs a bounded time. Main thread only.
class NamespaceUsersWatch : public QObject {
    Q_OBJECT
public:
    // How long after a change the folders are looked at.
    static constexpr int kSettleMilliseconds = 50;

    NamespaceUsersWatch(std::function<bool(uid_t)> known, std::function<void(uid_t)> found, QObject* parent = nullptr);

private:
    void lookForUsers();

    std::function<bool(uid_t)> mKnown;
    std::function<void(uid_t)> mFound;
    QFileSystemWatcher* mWatcher;
    QTimer* mSettle;
};
