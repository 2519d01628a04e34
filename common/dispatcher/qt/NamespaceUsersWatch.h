#pragma once

#include "platform/PortNamespaces.h"

#include <QObject>

#include <sys/types.h>

#include <cstddef>
#include <functional>

class QSocketNotifier;
class QTimer;

// Finds the users who have a namespace folder, without reading any folder that another user can
// fill, and tells each one not known yet to found: at once those that no other user can hide
// (platform::usersWithNamespaceFolders: the runtime folders, the system's accounts), then each user
// that a change in the ports folder or the runtime folders names (a folder made, moved in or
// touched there; platform::usersNamedBy), checked by that name alone.
//
// What holds whatever another user puts in or changes in those folders: a pass reads at most
// platform::FolderEvents::kMostBytesPerRead bytes of changes and makes at most one status call per
// name read; the first change is looked at at once, and then passes come at most once every
// kRestMilliseconds (the watch is off in between, the rest waits in the system). When the system
// lost changes (its queue overflowed), the users no other user can hide are looked for again, at
// most kMostAccounts accounts and platform::kMostRuntimeFolders runtime folders. A user passed
// over is found when their programs send. Main thread only.
class NamespaceUsersWatch : public QObject {
    Q_OBJECT
public:
    // The least time between two passes.
    static constexpr int kRestMilliseconds = 50;
    // The most accounts looked at in one pass.
    static constexpr std::size_t kMostAccounts = 4096;

    // What the watch has done so far: its passes (the first at start), and the status calls they made.
    struct Work {
        std::size_t passes = 0;
        std::size_t statusCalls = 0;
        std::size_t mostStatusCallsInAPass = 0;
    };

    NamespaceUsersWatch(std::function<bool(uid_t)> known, std::function<void(uid_t)> found, QObject* parent = nullptr);

    const Work& work() const { return mWork; }

private:
    // The users no other user can hide; adds the status calls it made to statusCalls.
    void lookForKnownUsers(std::size_t& statusCalls);
    // One pass over the changes that wait, then a rest.
    void lookAtChanges();
    void tell(const platform::NamespaceUsers& users, std::size_t& statusCalls);
    // Counts a pass that made statusCalls status calls.
    void countPass(std::size_t statusCalls);

    std::function<bool(uid_t)> mKnown;
    std::function<void(uid_t)> mFound;
    platform::PortNamespaceLayout mLayout;
    platform::FolderEvents mChanges;
    QSocketNotifier* mNotifier = nullptr;
    QTimer* mRest;
    Work mWork;
};
