/*
 * Decides whether a user counts alone or as part of the crowd, asking the look-up only when no
 * answer in mKept is still good. Both ways of adding a user call makeRoom first, which bounds the
 * map.
 */
#include "DispatcherShares.h"

#include "platform/Accounts.h"
#include "platform/PortNamespaces.h"

#include <iterator>
#include <utility>

bool DispatcherShares::hasAccountOrSession(uid_t user)
{
    return platform::hasSession(user) || platform::userNameOf(user).has_value();
}

DispatcherShares::DispatcherShares(uid_t serviceUser, LookUp lookUp, Now now)
    : mServiceUser(serviceUser), mLookUp(std::move(lookUp)), mNow(std::move(now))
{
}

uid_t DispatcherShares::shareOf(uid_t user)
{
    if (user == 0 || user == mServiceUser)
        return user;
    if (user == kCrowd)
        return kCrowd;
    const Clock::time_point now = mNow();
    auto kept = mKept.find(user);
    if (kept == mKept.end() || now >= kept->second.until) {
        // Only a new user needs room; a lapsed entry is overwritten in place. A look-up made at
        // 100 s serves until just before 160 s.
        if (kept == mKept.end())
            makeRoom(now);
        mKept[user] = Kept { mLookUp(user), now + kKeptFor };
        kept = mKept.find(user);
    }
    return kept->second.own ? user : kCrowd;
}

void DispatcherShares::knownToHaveOwn(uid_t user)
{
    if (mKept.find(user) == mKept.end())
        makeRoom(mNow());
    // This entry never lapses, but a full clear in makeRoom drops it, and the next shareOf looks
    // the user up again.
    mKept[user] = Kept { true, Clock::time_point::max() };
}

void DispatcherShares::makeRoom(Clock::time_point now)
{
    if (mKept.size() < kMostKept)
        return;
    for (auto entry = mKept.begin(); entry != mKept.end();)
        entry = now >= entry->second.until ? mKept.erase(entry) : std::next(entry);
    if (mKept.size() >= kMostKept)
        mKept.clear();
}
