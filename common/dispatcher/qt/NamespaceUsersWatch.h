#pragma once

#include "platform/PortNamespaces.h"

#include <QObject>

#include <sys/types.h>

#include <cstddef>
#include <functional>

class QSocketNotifier;
class QTimer;

// Finds the users the service should have a socket for, without reading any folder that another
// user can fill, and tells each one not known yet.
//
// Users with an account or a session go to keep: at start every one of the system's accounts (at
// most kMostAccounts, read from the user database, no status call) and the owner of each runtime
// folder (platform::usersWithNamespaceFolders), then each account added later (a change of the
// user database's file in its folder, platform::kAccountsFolder) and each runtime folder made (a
// folder made, moved in or touched in the runtime folders: platform::usersNamedBy). Only root and
// the login manager write those folders, and their changes come through a queue of their own, so
// nothing another user does in the ports folder can make the system drop them; when the system
// did drop some (that queue overflowed) or the user database changed, every account and runtime
// folder is looked at again.
//
// Users named by a change in the ports folder (a folder "user-<uid>" or "user-<uid>.<token>" made,
// moved in or touched, as a program does when its user has no socket yet) go to found, checked by
// that name alone. A user passed over there is found when their programs send.
//
// What holds whatever another user puts in or changes in the ports folder: a pass reads at most
// platform::FolderEvents::kMostBytesPerRead bytes of changes of each queue and makes at most one
// status call per name read; the first change is looked at at once, and then passes come at most
// once every kRestMilliseconds (the watch is off in between, the rest waits in the system). Main
// thread only.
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

    using Known = std::function<bool(uid_t)>;
    using Found = std::function<void(uid_t)>;

    // known: whether the service has a socket for the user already.
    NamespaceUsersWatch(Known known, Found found, Found keep, QObject* parent = nullptr);

    const Work& work() const { return mWork; }

private:
    // Every account and every runtime folder's owner; adds the status calls it made to statusCalls.
    void lookForAccountsAndSessions(std::size_t& statusCalls);
    // One pass over the changes that wait, then a rest.
    void lookAtChanges();
    void tell(const platform::NamespaceUsers& users, const Found& to, std::size_t& statusCalls);
    // Counts a pass that made statusCalls status calls.
    void countPass(std::size_t statusCalls);
    QSocketNotifier* notifierOf(const platform::FolderEvents& changes);

    Known mKnown;
    Found mFound;
    Found mKeep;
    platform::PortNamespaceLayout mLayout;
    platform::FolderEvents mChanges;  // the ports folder
    platform::FolderEvents mAccountsAndSessions;  // the runtime folders and the user database's folder
    QSocketNotifier* mNotifiers[2] = { nullptr, nullptr };
    QTimer* mRest;
    Work mWork;
};
