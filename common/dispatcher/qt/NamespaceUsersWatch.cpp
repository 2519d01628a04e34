#include "NamespaceUsersWatch.h"

#include "platform/Accounts.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

NamespaceUsersWatch::NamespaceUsersWatch(std::function<bool(uid_t)> known, std::function<void(uid_t)> found,
                                         QObject* parent)
    : QObject(parent)
    , mKnown(std::move(known))
    , mFound(std::move(found))
    , mLayout(platform::PortNamespaceLayout::current())
    , mChanges(platform::namespaceFolderEvents(mLayout))
    , mRest(new QTimer(this))
{
    mRest->setSingleShot(true);
    mRest->setInterval(kRestMilliseconds);
    if (mChanges.descriptor() >= 0) {
        mNotifier = new QSocketNotifier(mChanges.descriptor(), QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &NamespaceUsersWatch::lookAtChanges);
        connect(mRest, &QTimer::timeout, mNotifier, [this] { mNotifier->setEnabled(true); });
    }
    std::size_t statusCalls = 0;
    lookForKnownUsers(statusCalls);
    countPass(statusCalls);
}

void NamespaceUsersWatch::lookForKnownUsers(std::size_t& statusCalls)
{
    tell(platform::usersWithNamespaceFolders(mKnown, platform::accountUsers(kMostAccounts), mLayout), statusCalls);
}

void NamespaceUsersWatch::lookAtChanges()
{
    mNotifier->setEnabled(false);
    const platform::FolderEvents::Batch changes = mChanges.read();
    std::size_t statusCalls = 0;
    tell(platform::usersNamedBy(changes.entries, mKnown, mLayout), statusCalls);
    if (changes.overflowed)
        lookForKnownUsers(statusCalls);
    countPass(statusCalls);
    mRest->start();
}

void NamespaceUsersWatch::countPass(std::size_t statusCalls)
{
    ++mWork.passes;
    mWork.mostStatusCallsInAPass = std::max(mWork.mostStatusCallsInAPass, statusCalls);
}

void NamespaceUsersWatch::tell(const platform::NamespaceUsers& users, std::size_t& statusCalls)
{
    statusCalls += users.statusCalls;
    mWork.statusCalls += users.statusCalls;
    for (const uid_t user : users.users)
        mFound(user);
}
