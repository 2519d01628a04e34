/*
 * Sends texts through a port at once where it can, and keeps those whose receiver has no room in
 * one queue per receiver. send() fills the queues, sendKept() works through those that are due,
 * nextTry() tells when the next one is, and heardFrom() brings a try forward. mSchedule holds one
 * entry per queue under that queue's nextTry, so the two must change together. Bytes are counted
 * per share and in all, raised by admitKept() and lowered by uncount(). Equal refreshes that wait
 * are merged, and refreshes to one receiver are spaced by an interval.
 */
#include "DispatcherOutbox.h"

#include "DispatcherShares.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string shareText(const std::optional<uid_t>& share, const std::optional<uid_t>& user)
{
    if (!share)
        return "(by name)";
    // user may be dereferenced: shareOf() gives a share only for a known user.
    if (*share == DispatcherShares::kCrowd)
        return "the crowd (users without an account or a session), here " + std::to_string(*user);
    return std::to_string(*share);
}

}  // namespace

DispatcherOutbox::DispatcherOutbox(DispatcherOutboxPort& port, std::chrono::milliseconds sendTimeout,
                                   FailureHandler onFailure, Now now, ShareOf shareOf)
    : mPort(port)
    , mSendTimeout(sendTimeout)
    , mOnFailure(std::move(onFailure))
    , mNow(std::move(now))
    , mShareOf(std::move(shareOf))
{
}

DispatcherOutbox::User DispatcherOutbox::shareOf(const User& user) const
{
    // Without a share function a known user is their own share. An unknown user stays empty, so
    // all such receivers are counted under one entry of mShares.
    return user && mShareOf ? User(mShareOf(*user)) : user;
}

DispatcherOutbox::Receiver DispatcherOutbox::receiverOf(const std::string& rootName, const DispatcherReplyPort& replyPort)
{
    // Just one half of the key is filled. With a reply port the root name is left out, so texts
    // for different root names at one port wait in one queue; that is why each Kept carries its
    // own rootName.
    return replyPort.empty() ? Receiver { {}, rootName } : Receiver { replyPort, {} };
}

DispatcherSendStatus DispatcherOutbox::send(const std::string& receiverRootName, const std::string& wireText,
                                            const DispatcherReplyPort& replyPort, Kind kind)
{
    const Receiver receiver = receiverOf(receiverRootName, replyPort);
    const Clock::time_point now = mNow();
    auto kept = mKept.find(receiver);
    // A refresh equal to one that waits adds no text and no bytes: the waiting copy keeps its
    // place and gets the later deadline.
    if (kind == Kind::Refresh && kept != mKept.end() && mergeRefresh(kept->second, wireText, now + mSendTimeout))
        return { DispatcherSendResult::Queued, {} };
    const Clock::time_point heldUntil = kind == Kind::Refresh ? refreshesMayGoAt(receiver, now) : now;
    const bool held = heldUntil > now;
    // Held refreshes wait beside the texts in order, never in front of them.
    const bool inOrderBehind = kept != mKept.end() && !kept->second.texts.empty();
    // With texts waiting in order, a direct try could let this one overtake them.
    if (!inOrderBehind && !held) {
        const DispatcherSendStatus status = mPort.send(receiverRootName, wireText, replyPort);
        if (status.result == DispatcherSendResult::Sent && kind == Kind::Refresh)
            refreshSent(receiver, now);
        // Only a timeout leads to keeping the text. Any other result is final and goes to the
        // caller, while a kept text that fails later is reported through mOnFailure.
        if (status.result != DispatcherSendResult::TimedOut)
            return status;
    }
    if (kept != mKept.end() && kept->second.texts.size() + kept->second.held.size() >= kMaximumKept)
        return { DispatcherSendResult::Unsendable, "too many messages waiting for this receiver" };
    // The port is asked for the user only when a queue begins. Later texts reuse the stored user
    // and share, so uncount() takes bytes from the same share that admitKept() charged.
    const User user = kept != mKept.end() ? kept->second.user : mPort.userOf(replyPort);
    const User share = kept != mKept.end() ? kept->second.share : shareOf(user);
    if (!admitKept(user, share, wireText))
        return { DispatcherSendResult::Dropped, {} };
    if (kept == mKept.end()) {
        // Due at once (or when held refreshes may go): the next pass tries it again, and only then
        // the waits begin.
        kept = mKept.emplace(receiver, Queue { user, share, {}, {}, {}, heldUntil, heldUntil, {} }).first;
        mSchedule.emplace(heldUntil, receiver);
    } else if (!held && !inOrderBehind) {
        // Only held refreshes waited here, so the queue may be scheduled as late as heldUntil; the
        // new text needs its try now.
        reschedule(receiver, kept->second, now);
    }
    Queue& queue = kept->second;
    Kept text { receiverRootName, wireText, now + mSendTimeout, kind };
    if (held) {
        queue.held.push_back(std::move(text));
        queue.heldUntil = heldUntil;
        // A queue backing off beyond heldUntil has to wake earlier for its held refreshes; an
        // earlier try stays as it is.
        if (heldUntil < queue.nextTry)
            reschedule(receiver, queue, heldUntil);
    } else {
        if (kind == Kind::Refresh)
            queue.refreshes.emplace(wireText, text.deadline);
        queue.texts.push_back(std::move(text));
    }
    return { DispatcherSendResult::Queued, {} };
}

bool DispatcherOutbox::mergeRefresh(Queue& queue, const std::string& wireText, Clock::time_point deadline)
{
    // Refreshes in texts have their deadline in this map, keyed by wire text, so that merging
    // needs no search through the queue. A deadline only moves later.
    if (const auto copy = queue.refreshes.find(wireText); copy != queue.refreshes.end()) {
        copy->second = std::max(copy->second, deadline);
        return true;
    }
    const auto held = std::find_if(queue.held.begin(), queue.held.end(),
                                   [&](const Kept& text) { return text.wireText == wireText; });
    if (held == queue.held.end())
        return false;
    held->deadline = std::max(held->deadline, deadline);
    return true;
}

DispatcherOutbox::Clock::time_point DispatcherOutbox::deadlineOf(const Queue& queue, const Kept& text)
{
    // at() throws for a missing key, so every refresh put into texts needs its entry in refreshes,
    // and release() must erase the two together.
    return text.kind == Kind::Refresh ? queue.refreshes.at(text.wireText) : text.deadline;
}

bool DispatcherOutbox::admitKept(const User& user, const User& shareKey, const std::string& wireText)
{
    UserShare& share = mShares[shareKey];
    if (share.bytes + wireText.size() > kMaximumKeptBytesPerUser || mKeptBytes + wireText.size() > kMaximumKeptBytes) {
        // Only the first drop of a run is traced; the count lives in the share's entry and goes
        // when that entry is erased.
        if (share.dropped++ == 0)
            ZVTraceFromPeer(user, "Dropped a message of %zu bytes to user %s: %zu bytes wait for that user already, "
                                  "%zu in all (more are dropped without a line until they have gone)",
                            wireText.size(), shareText(shareKey, user).c_str(), share.bytes, mKeptBytes);
        // The lookup above may just have made this entry. With no bytes waiting, no later
        // uncount() would erase it.
        if (share.bytes == 0)
            mShares.erase(shareKey);
        return false;
    }
    share.bytes += wireText.size();
    mKeptBytes += wireText.size();
    ++mKeptCount;
    return true;
}

void DispatcherOutbox::releaseHeld(Queue& queue)
{
    std::vector<Kept> held;
    held.swap(queue.held);
    for (Kept& text : held) {
        // A text already in the queue takes over the later deadline; the held copy goes, and so
        // must the bytes admitKept() counted for it.
        if (mergeRefresh(queue, text.wireText, text.deadline)) {
            uncount(queue.share, text);
            continue;
        }
        queue.refreshes.emplace(text.wireText, text.deadline);
        queue.texts.push_back(std::move(text));
    }
}

void DispatcherOutbox::refreshSent(const Receiver& receiver, Clock::time_point now)
{
    const auto [last, added] = mLastRefresh.try_emplace(receiver, now);
    if (!added) {
        // mRefreshTimes mirrors mLastRefresh in time order. The old time is part of its key, so it
        // must be erased before that time is overwritten.
        mRefreshTimes.erase({ last->second, receiver });
        last->second = now;
    }
    mRefreshTimes.emplace(now, receiver);
}

DispatcherOutbox::Clock::time_point DispatcherOutbox::refreshesMayGoAt(const Receiver& receiver, Clock::time_point now)
{
    // Entries older than the interval go first, which keeps both containers small. A refresh sent
    // at t holds others back until t + kRefreshInterval; at exactly that time its entry is erased
    // and now is returned.
    while (!mRefreshTimes.empty() && mRefreshTimes.begin()->first + kRefreshInterval <= now) {
        mLastRefresh.erase(mRefreshTimes.begin()->second);
        mRefreshTimes.erase(mRefreshTimes.begin());
    }
    const auto last = mLastRefresh.find(receiver);
    return last == mLastRefresh.end() ? now : last->second + kRefreshInterval;
}

void DispatcherOutbox::heardFrom(const DispatcherReplyPort& sender)
{
    if (sender.empty() || mKept.empty())
        return;
    const Clock::time_point now = mNow();
    // A receiver that sends is probably reading too, so its back-off is cut short. This only
    // changes the schedule: the next sendKept() does the sending, and held refreshes still wait
    // for heldUntil.
    const auto makeDue = [&](const Receiver& receiver) {
        const auto kept = mKept.find(receiver);
        if (kept != mKept.end() && kept->second.nextTry > now)
            reschedule(receiver, kept->second, now);
    };
    makeDue(receiverOf({}, sender));
    // Receivers by name sort first; the port is asked only when there are any.
    if (mKept.begin()->first.first.empty()) {
        if (const std::optional<std::string> rootName = mPort.rootNameAt(sender))
            makeDue(receiverOf(*rootName, {}));
    }
}

void DispatcherOutbox::reschedule(const Receiver& receiver, Queue& queue, Clock::time_point when)
{
    // The entry is found by the old nextTry, so it must be erased before nextTry changes;
    // otherwise a stale entry stays behind.
    mSchedule.erase({ queue.nextTry, receiver });
    queue.nextTry = when;
    mSchedule.emplace(when, receiver);
}

void DispatcherOutbox::uncount(const User& shareKey, const Kept& text)
{
    mKeptBytes -= text.wireText.size();
    --mKeptCount;
    const auto share = mShares.find(shareKey);
    if (share != mShares.end()) {
        share->second.bytes -= text.wireText.size();
        if (share->second.bytes == 0)
            mShares.erase(share);  // a new run of drops is traced again
    }
}

void DispatcherOutbox::release(Queue& queue)
{
    const Kept& text = queue.texts.front();
    uncount(queue.share, text);
    // text refers into the queue, so everything that reads it comes before pop_front().
    if (text.kind == Kind::Refresh)
        queue.refreshes.erase(text.wireText);
    queue.texts.pop_front();
}

std::size_t DispatcherOutbox::tryQueue(const Receiver& receiver, Queue& queue, bool mayTry, Clock::time_point now,
                                       std::vector<Failure>& failures)
{
    const DispatcherReplyPort& replyPort = receiver.first;
    std::size_t sent = 0;
    // Without mayTry nothing is sent, but the loop still runs so that texts out of time are given
    // up.
    bool full = !mayTry;
    while (!queue.texts.empty()) {
        const Kept& next = queue.texts.front();
        DispatcherSendStatus status { DispatcherSendResult::TimedOut, {} };
        if (!full)
            status = mPort.send(next.rootName, next.wireText, replyPort);
        if (status.result == DispatcherSendResult::TimedOut) {
            full = true;  // the texts after it are not tried now: they are given up once out of time
            // The deadline matters only after a timeout: a text past it still goes if the port
            // takes it. The first text with time left ends the loop, which keeps the order.
            if (now < deadlineOf(queue, next))
                break;
        }
        if (status.result == DispatcherSendResult::Sent) {
            ++sent;
            if (next.kind == Kind::Refresh)
                refreshSent(receiver, now);
        } else {
            failures.push_back({ next.rootName, replyPort, std::move(status) });
        }
        release(queue);
    }
    return sent;
}

bool DispatcherOutbox::sendKept()
{
    return sendKept(mNow());
}

bool DispatcherOutbox::sendKept(Clock::time_point now)
{
    const std::size_t keptBefore = mKeptCount;
    std::vector<Failure> failures;
    // Users whose sending side has no room: their texts wait without a try for the rest of the
    // pass, so that many receivers of one user who does not read cost one try each time. Asked once
    // per user and pass.
    std::map<User, bool> room;
    while (!mSchedule.empty() && mSchedule.begin()->first <= now) {
        const Receiver receiver = mSchedule.begin()->second;
        // The entry is taken out before the try and a new one is made below if anything still
        // waits, so the loop moves on to the next due queue.
        mSchedule.erase(mSchedule.begin());
        const auto kept = mKept.find(receiver);
        Queue& queue = kept->second;
        if (!queue.held.empty() && queue.heldUntil <= now)
            releaseHeld(queue);
        const auto asked = room.find(queue.user);
        // The first due queue of a user is always tried; the answer stored after it decides for
        // that user's other queues in this pass.
        const bool mayTry = asked == room.end() || asked->second;
        const std::size_t sent = tryQueue(receiver, queue, mayTry, now, failures);
        if (queue.texts.empty() && queue.held.empty()) {
            mKept.erase(kept);
            continue;
        }
        queue.nextTry = Clock::time_point::max();
        if (!queue.texts.empty()) {
            if (mayTry && asked == room.end())
                room.emplace(queue.user, mPort.hasRoomFor(queue.user));
            // A receiver that took something reads: soon again. One that took nothing: later each time.
            queue.backOff = sent > 0 ? kFirstBackOff : std::clamp(2 * queue.backOff, kFirstBackOff, kLongestBackOff);
            // Waking no later than the front text's deadline lets it be given up on time, even
            // during a long back-off.
            queue.nextTry = std::min(now + queue.backOff, deadlineOf(queue, queue.texts.front()));
        }
        if (!queue.held.empty())
            queue.nextTry = std::min(queue.nextTry, queue.heldUntil);
        mSchedule.emplace(queue.nextTry, receiver);
    }
    // Reported only after the loop, when no reference into a queue is in use, so a handler that
    // calls send() cannot disturb the pass.
    for (const Failure& failure : failures)
        mOnFailure(failure.rootName, failure.replyPort, failure.status);
    // Texts given up count as well as texts sent, and texts that a failure handler adds count
    // against them.
    return mKeptCount < keptBefore;
}

std::optional<DispatcherOutbox::Clock::time_point> DispatcherOutbox::nextTry() const
{
    if (mSchedule.empty())
        return std::nullopt;
    return mSchedule.begin()->first;
}

void DispatcherOutbox::tryFor(std::chrono::milliseconds limit)
{
    const Clock::time_point end = mNow() + limit;
    for (Clock::time_point now = mNow(); !mKept.empty() && now < end; now = mNow()) {
        sendKept(now);
        // Sleeps on the calling thread until the next try or the end, whichever is sooner; a time
        // already past does not wait.
        if (const std::optional<Clock::time_point> next = nextTry())
            std::this_thread::sleep_for(std::min(*next, end) - now);
    }
}

void DispatcherOutbox::flush(std::chrono::milliseconds limit)
{
    tryFor(limit);
    if (mKept.empty())
        return;
    // Out of time: whatever is left goes now or never.
    const Clock::time_point now = mNow();
    // Each queue gets a new entry at now, so the old ones must go first or a receiver would be
    // scheduled twice.
    mSchedule.clear();
    for (auto& [receiver, queue] : mKept) {
        // With every deadline at now, a timeout no longer leaves a text waiting: sendKept() sends
        // it or reports it as failed. Refresh deadlines are set in the map, where deadlineOf()
        // reads them.
        for (Kept& text : queue.texts)
            text.deadline = now;
        for (auto& refresh : queue.refreshes)
            refresh.second = now;
        for (Kept& text : queue.held)
            text.deadline = now;
        // Lets held refreshes join this last pass although their interval has not run out.
        queue.heldUntil = now;
        queue.nextTry = now;
        mSchedule.emplace(now, receiver);
    }
    sendKept(now);
}

void DispatcherOutbox::close(std::chrono::milliseconds limit)
{
    tryFor(limit);
    if (mKept.empty())
        return;
    // Unlike flush(), what is left gets no last try and no call of mOnFailure, just this line.
    // Queues, schedule, shares and totals are then cleared together so that the counts still
    // agree.
    ZVTrace("Dropped %zu messages (%zu bytes) kept for %zu receivers at the close", mKeptCount, mKeptBytes, mKept.size());
    mKept.clear();
    mSchedule.clear();
    mShares.clear();
    mKeptBytes = 0;
    mKeptCount = 0;
}
