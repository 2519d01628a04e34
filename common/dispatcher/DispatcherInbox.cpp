#include "DispatcherInbox.h"

#include "ZVMacUtilities/ZVTrace.h"

#include <algorithm>
#include <utility>

namespace {

std::string userText(const DispatcherInbox::User& user)
{
    return user ? std::to_string(*user) : std::string("unknown");
}

}  // namespace

DispatcherInbox::DispatcherInbox(std::vector<uid_t> neverDropped, Limits limits)
    : mNeverDropped(std::move(neverDropped)), mLimits(limits)
{
}

bool DispatcherInbox::admit(const User& user, std::size_t bytes)
{
    if (isNeverDropped(user))
        return true;
    if (UserQueue* queue = queueOf(user)) {
        if (queue->datagrams.size() < mLimits.datagramsPerUser && queue->bytes + bytes <= mLimits.bytesPerUser)
            return true;
        countDrop(queue->droppedInRun);
        return false;
    }
    if (heldUsersThatMayBeDropped() < mLimits.users)
        return true;
    if (mDroppedBeyondUsers == 0)
        mFirstBeyondUsers = user;
    countDrop(mDroppedBeyondUsers);
    return false;
}

void DispatcherInbox::push(Received received)
{
    const User user = received.senderUser;
    UserQueue* queue = queueOf(user);
    if (!queue) {
        mTurns.push_back(UserQueue { user, {}, 0, 0 });
        queue = &mTurns.back();
    }
    endRun(user, queue->droppedInRun);
    queue->bytes += received.wireText.size() + received.replyPort.size();
    queue->datagrams.push_back(std::move(received));
}

std::optional<DispatcherInbox::Received> DispatcherInbox::next()
{
    if (mTurns.empty())
        return std::nullopt;
    UserQueue& queue = mTurns.front();
    Received received = std::move(queue.datagrams.front());
    queue.datagrams.pop_front();
    queue.bytes -= received.wireText.size() + received.replyPort.size();
    if (queue.datagrams.empty()) {
        endRun(queue.user, queue.droppedInRun);
        mTurns.pop_front();
        endRunBeyondUsers();  // a place among the users held is free again
    } else {
        mTurns.splice(mTurns.end(), mTurns, mTurns.begin());
    }
    return received;
}

bool DispatcherInbox::isFull() const
{
    return std::any_of(mTurns.begin(), mTurns.end(), [this](const UserQueue& queue) {
        return isNeverDropped(queue.user)
            && (queue.datagrams.size() >= mLimits.datagramsPerUser || queue.bytes >= mLimits.bytesPerUser);
    });
}

std::size_t DispatcherInbox::waitingCount() const
{
    std::size_t count = 0;
    for (const UserQueue& queue : mTurns)
        count += queue.datagrams.size();
    return count;
}

bool DispatcherInbox::isNeverDropped(const User& user) const
{
    return user && std::find(mNeverDropped.begin(), mNeverDropped.end(), *user) != mNeverDropped.end();
}

DispatcherInbox::UserQueue* DispatcherInbox::queueOf(const User& user)
{
    const auto found = std::find_if(mTurns.begin(), mTurns.end(), [&user](const UserQueue& queue) { return queue.user == user; });
    return found == mTurns.end() ? nullptr : &*found;
}

std::size_t DispatcherInbox::heldUsersThatMayBeDropped() const
{
    return static_cast<std::size_t>(
        std::count_if(mTurns.begin(), mTurns.end(), [this](const UserQueue& queue) { return !isNeverDropped(queue.user); }));
}

void DispatcherInbox::countDrop(std::size_t& run)
{
    ++run;
    ++mDroppedInAll;
}

void DispatcherInbox::endRun(const User& user, std::size_t& run)
{
    if (run == 0)
        return;
    ZVTraceFromPeer(user, "Dropped %zu messages of user %s (too many of theirs waiting; %zu dropped in all)", run,
                    userText(user).c_str(), mDroppedInAll);
    run = 0;
}

void DispatcherInbox::endRunBeyondUsers()
{
    if (mDroppedBeyondUsers == 0)
        return;
    ZVTraceFromPeer(mFirstBeyondUsers,
                    "Dropped %zu messages of users beyond the %zu with messages waiting, the first of user %s (%zu dropped in all)",
                    mDroppedBeyondUsers, mLimits.users, userText(mFirstBeyondUsers).c_str(), mDroppedInAll);
    mDroppedBeyondUsers = 0;
}
