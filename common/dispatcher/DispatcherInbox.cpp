/*
 * Queues received datagrams per share and hands them out round robin, so a sender with many
 * messages can't hold up the others. The caller asks admit first and then calls push, which checks
 * no limit itself; next takes one datagram from the front share and moves that share to the back.
 * The list mTurns is both the store and the turn order, and a share has an entry in it just while
 * it has datagrams waiting. Refused messages are counted in runs, and a run is traced as one line
 * when it ends.
 */
#include "DispatcherInbox.h"

#include "ZVMacUtilities/ZVTrace.h"

#include <algorithm>
#include <utility>

namespace {

std::string userText(const DispatcherInbox::User& user)
{
    return user ? std::to_string(*user) : std::string("unknown");
}

// How a share is named in a trace line.
std::string shareText(uid_t share, const DispatcherInbox::User& first)
{
    if (share == DispatcherInbox::kCrowd)
        return "the crowd (users without an account or a session; the first of user " + userText(first) + ")";
    return "user " + std::to_string(share);
}

}  // namespace

DispatcherInbox::DispatcherInbox(std::vector<uid_t> neverDropped, Limits limits, ShareOf shareOf)
    : mNeverDropped(std::move(neverDropped)), mLimits(limits), mShareOf(std::move(shareOf))
{
}

// Never-dropped users are tested before mShareOf is asked, so that mapping can't merge them into
// another share.
uid_t DispatcherInbox::shareOf(const User& user) const
{
    if (!user)
        return kCrowd;
    if (isNeverDropped(*user))
        return *user;
    return mShareOf(*user);
}

// Exempt messages pass whatever the limits say, so a queue can grow beyond them. A share that
// already has a queue is held to its own limits alone; a new one needs a free place. With a users
// limit of 2 and two droppable shares waiting, a third is refused while those two may still add.
bool DispatcherInbox::admit(const User& user, std::size_t bytes, bool senderWaits)
{
    const uid_t share = shareOf(user);
    if (senderWaits || isNeverDropped(share))
        return true;
    if (ShareQueue* queue = queueOf(share)) {
        // With bytesPerUser 1000 and 900 waiting, 100 more bytes pass and 101 are dropped.
        if (queue->datagrams.size() < mLimits.datagramsPerUser && queue->bytes + bytes <= mLimits.bytesPerUser)
            return true;
        countDrop(user, queue->droppedInRun, queue->firstDropped);
        return false;
    }
    if (heldSharesThatMayBeDropped() < mLimits.users)
        return true;
    countDrop(user, mDroppedBeyondShares, mFirstBeyondShares);
    return false;
}

void DispatcherInbox::push(Received received)
{
    const uid_t share = shareOf(received.senderUser);
    ShareQueue* queue = queueOf(share);
    if (!queue) {
        mTurns.push_back(ShareQueue { share, {}, 0, 0, {} });
        queue = &mTurns.back();
    }
    endRun(*queue);
    // Sizes are read before the move below empties the strings; next subtracts the same sum.
    queue->bytes += received.wireText.size() + received.replyPort.size();
    queue->datagrams.push_back(std::move(received));
}

std::optional<DispatcherInbox::Received> DispatcherInbox::next(Clock::time_point now)
{
    if (mTurns.empty())
        return std::nullopt;
    if (mTurns.front().share == kCrowd && now < mCrowdDue) {
        if (mTurns.size() == 1)
            return std::nullopt;
        // Shares are unique in the list, so the new front can't be the crowd.
        mTurns.splice(mTurns.end(), mTurns, mTurns.begin());  // passed over until its turn is due
    }
    ShareQueue& queue = mTurns.front();
    // The comparison with max keeps the addition from overflowing.
    if (queue.share == kCrowd && mCrowdInterval > Clock::duration::zero() && now < Clock::time_point::max() - mCrowdInterval)
        mCrowdDue = now + mCrowdInterval;
    Received received = std::move(queue.datagrams.front());
    queue.datagrams.pop_front();
    queue.bytes -= received.wireText.size() + received.replyPort.size();
    if (queue.datagrams.empty()) {
        // The run must be traced before pop_front destroys its counters.
        endRun(queue);
        mTurns.pop_front();
        endRunBeyondShares();  // a place among the shares held is free again
    } else {
        mTurns.splice(mTurns.end(), mTurns, mTurns.begin());
    }
    return received;
}

// Empty when no crowd datagram waits; otherwise the time may already have passed.
std::optional<DispatcherInbox::Clock::time_point> DispatcherInbox::crowdDue() const
{
    if (!queueOf(kCrowd))
        return std::nullopt;
    return mCrowdDue;
}

bool DispatcherInbox::isFull() const
{
    return std::any_of(mTurns.begin(), mTurns.end(),
                       [this](const ShareQueue& queue) { return isNeverDropped(queue.share) && isQueueFull(queue); });
}

bool DispatcherInbox::isFull(const User& user) const
{
    const ShareQueue* queue = queueOf(shareOf(user));
    return queue && isQueueFull(*queue);
}

std::size_t DispatcherInbox::waitingCount() const
{
    std::size_t count = 0;
    for (const ShareQueue& queue : mTurns)
        count += queue.datagrams.size();
    return count;
}

bool DispatcherInbox::isNeverDropped(uid_t share) const
{
    // The crowd stays droppable even if its value is in the list.
    return share != kCrowd && std::find(mNeverDropped.begin(), mNeverDropped.end(), share) != mNeverDropped.end();
}

bool DispatcherInbox::isQueueFull(const ShareQueue& queue) const
{
    return queue.datagrams.size() >= mLimits.datagramsPerUser || queue.bytes >= mLimits.bytesPerUser;
}

DispatcherInbox::ShareQueue* DispatcherInbox::queueOf(uid_t share)
{
    const auto found = std::find_if(mTurns.begin(), mTurns.end(), [share](const ShareQueue& queue) { return queue.share == share; });
    return found == mTurns.end() ? nullptr : &*found;
}

const DispatcherInbox::ShareQueue* DispatcherInbox::queueOf(uid_t share) const
{
    return const_cast<DispatcherInbox*>(this)->queueOf(share);
}

std::size_t DispatcherInbox::heldSharesThatMayBeDropped() const
{
    return static_cast<std::size_t>(
        std::count_if(mTurns.begin(), mTurns.end(), [this](const ShareQueue& queue) { return !isNeverDropped(queue.share); }));
}

void DispatcherInbox::countDrop(const User& user, std::size_t& run, User& first)
{
    // Only a run's first refused user is kept, overwriting the one left from the previous run.
    if (run == 0)
        first = user;
    ++run;
    ++mDroppedInAll;
}

void DispatcherInbox::endRun(ShareQueue& queue)
{
    if (queue.droppedInRun == 0)
        return;
    ZVTraceFromPeer(queue.firstDropped, "Dropped %zu messages of %s (too many of theirs waiting; %zu dropped in all)",
                    queue.droppedInRun, shareText(queue.share, queue.firstDropped).c_str(), mDroppedInAll);
    queue.droppedInRun = 0;
}

void DispatcherInbox::endRunBeyondShares()
{
    if (mDroppedBeyondShares == 0)
        return;
    ZVTraceFromPeer(mFirstBeyondShares,
                    "Dropped %zu messages of users beyond the %zu with messages waiting, the first of user %s (%zu dropped in all)",
                    mDroppedBeyondShares, mLimits.users, userText(mFirstBeyondShares).c_str(), mDroppedInAll);
    mDroppedBeyondShares = 0;
}
