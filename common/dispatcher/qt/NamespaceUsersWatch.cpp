/*
 * Turns folder-change notices into calls that name users. A change in either queue starts a pass,
 * which reads both queues, hands the users it finds to mFound or mKeep, and leaves both notifiers
 * off until mRest fires. The constructor makes the first pass itself, over accounts and runtime
 * folders, so the callbacks must work before it returns.
 */
#include "NamespaceUsersWatch.h"

#include "platform/Accounts.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The index of the runtime folders among the watched folders, as platform::usersNamedBy reads
// entries (the ports folder is 0), and of the user database's folder after them.
constexpr std::size_t kRuntimeFolders = 1;
// Must keep step with the folder list given to mAccountsAndSessions, since entry.folder is
// compared with it.
constexpr std::size_t kAccountsFolder = 2;

}  // namespace

NamespaceUsersWatch::NamespaceUsersWatch(Known known, Found found, Found keep, QObject* parent)
    : QObject(parent)
    , mKnown(std::move(known))
    , mFound(std::move(found))
    , mKeep(std::move(keep))
    , mLayout(platform::PortNamespaceLayout::current())
    , mChanges({ mLayout.portsFolder }, IN_CREATE | IN_MOVED_TO | IN_ATTRIB)
    , mAccountsAndSessions({ std::string(), mLayout.runtimeFolders, platform::kAccountsFolder },
                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE)
    , mRest(new QTimer(this))
{
    mRest->setSingleShot(true);
    mRest->setInterval(kRestMilliseconds);
    mNotifiers[0] = notifierOf(mChanges);
    mNotifiers[1] = notifierOf(mAccountsAndSessions);
    connect(mRest, &QTimer::timeout, this, [this] {
        for (QSocketNotifier* notifier : mNotifiers) {
            if (notifier)
                notifier->setEnabled(true);
        }
    });
    // Both queues were set up by the member initializers, so a change made during this first look
    // waits there for the next pass.
    std::size_t statusCalls = 0;
    lookForAccountsAndSessions(statusCalls);
    countPass(statusCalls);
}

QSocketNotifier* NamespaceUsersWatch::notifierOf(const platform::FolderEvents& changes)
{
    // The slot in mNotifiers then stays null, which is why the loops over it check first.
    if (changes.descriptor() < 0)
        return nullptr;
    auto* notifier = new QSocketNotifier(changes.descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &NamespaceUsersWatch::lookAtChanges);
    return notifier;
}

void NamespaceUsersWatch::lookForAccountsAndSessions(std::size_t& statusCalls)
{
    for (const uid_t user : platform::accountUsers(kMostAccounts)) {
        if (!mKnown(user))
            mKeep(user);
    }
    tell(platform::usersWithNamespaceFolders(mKnown, {}, mLayout), mKeep, statusCalls);
}

void NamespaceUsersWatch::lookAtChanges()
{
    for (QSocketNotifier* notifier : mNotifiers) {
        if (notifier)
            notifier->setEnabled(false);
    }
    std::size_t statusCalls = 0;
    tell(platform::usersNamedBy(mChanges.read().entries, mKnown, mLayout), mFound, statusCalls);

    const platform::FolderEvents::Batch accountsAndSessions = mAccountsAndSessions.read();
    bool accountsChanged = false;
    std::vector<platform::FolderEvents::Entry> sessions;
    for (const platform::FolderEvents::Entry& entry : accountsAndSessions.entries) {
        if (entry.folder == kRuntimeFolders)
            sessions.push_back(entry);
        else if (entry.folder == kAccountsFolder && entry.name == platform::kAccountsFileName)
            accountsChanged = true;
    }
    // After an overflow some names are lost, so the entries read no longer suffice. The full look
    // covers the runtime folders too, so the sessions gathered above are not needed then.
    if (accountsChanged || accountsAndSessions.overflowed)
        lookForAccountsAndSessions(statusCalls);
    else
        tell(platform::usersNamedBy(sessions, mKnown, mLayout), mKeep, statusCalls);
    countPass(statusCalls);
    // Changes still unread make the notifiers fire again once they are back on.
    mRest->start();
}

void NamespaceUsersWatch::countPass(std::size_t statusCalls)
{
    ++mWork.passes;
    mWork.statusCalls += statusCalls;
    // Passes of 3, 7 and 2 calls leave statusCalls at 12 and this at 7.
    mWork.mostStatusCallsInAPass = std::max(mWork.mostStatusCallsInAPass, statusCalls);
}

void NamespaceUsersWatch::tell(const platform::NamespaceUsers& users, const Found& to, std::size_t& statusCalls)
{
    statusCalls += users.statusCalls;
    for (const uid_t user : users.users)
        to(user);
}
