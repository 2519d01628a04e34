#include "DispatcherOutbox.h"

#include "ZVMacUtilities/ZVTrace.h"

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string userText(const std::optional<uid_t>& user)
{
    return user ? std::to_string(*user) : std::string("(by name)");
}

}  // namespace

DispatcherOutbox::DispatcherOutbox(DispatcherOutboxPort& port, std::chrono::milliseconds sendTimeout,
                                   FailureHandler onFailure, Now now)
    : mPort(port)
    , mSendTimeout(sendTimeout)
    , mOnFailure(std::move(onFailure))
    , mNow(std::move(now))
{
}

DispatcherOutbox::Receiver DispatcherOutbox::receiverOf(const std::string& rootName, const DispatcherReplyPort& replyPort)
{
    return replyPort.empty() ? Receiver { {}, rootName } : Receiver { replyPort, {} };
}

DispatcherSendStatus DispatcherOutbox::send(const std::string& receiverRootName, const std::string& wireText,
                                            const DispatcherReplyPort& replyPort, Kind kind)
{
    const Receiver receiver = receiverOf(receiverRootName, replyPort);
    auto kept = mKept.find(receiver);
    if (kept == mKept.end()) {
        const DispatcherSendStatus status = mPort.send(receiverRootName, wireText, replyPort);
        if (status.result != DispatcherSendResult::TimedOut)
            return status;
    } else {
        if (kind == Kind::Refresh && kept->second.refreshes.contains(wireText))
            return { DispatcherSendResult::Queued, {} };
        if (kept->second.texts.size() >= kMaximumKept)
            return { DispatcherSendResult::Unsendable, "too many messages waiting for this receiver" };
    }
    const User user = kept != mKept.end() ? kept->second.user : mPort.userOf(replyPort);
    UserShare& share = mShares[user];
    if (share.bytes + wireText.size() > kMaximumKeptBytesPerUser || mKeptBytes + wireText.size() > kMaximumKeptBytes) {
        if (share.dropped++ == 0)
            ZVTraceFromPeer(user, "Dropped a message of %zu bytes to user %s: %zu bytes wait for that user already, "
                                  "%zu in all (more are dropped without a line until they have gone)",
                            wireText.size(), userText(user).c_str(), share.bytes, mKeptBytes);
        if (share.bytes == 0)
            mShares.erase(user);
        return { DispatcherSendResult::Dropped, {} };
    }
    const Clock::time_point now = mNow();
    if (kept == mKept.end()) {
        // Due at once: the next pass tries it again, and only then the waits begin.
        kept = mKept.emplace(receiver, Queue { user, {}, {}, now, {} }).first;
        mSchedule.emplace(now, receiver);
    }
    Queue& queue = kept->second;
    queue.texts.push_back({ receiverRootName, wireText, now + mSendTimeout, kind });
    if (kind == Kind::Refresh)
        queue.refreshes.insert(wireText);
    share.bytes += wireText.size();
    mKeptBytes += wireText.size();
    ++mKeptCount;
    return { DispatcherSendResult::Queued, {} };
}

void DispatcherOutbox::heardFrom(const DispatcherReplyPort& sender)
{
    if (sender.empty() || mKept.empty())
        return;
    const Clock::time_point now = mNow();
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
    mSchedule.erase({ queue.nextTry, receiver });
    queue.nextTry = when;
    mSchedule.emplace(when, receiver);
}

void DispatcherOutbox::release(Queue& queue)
{
    const Kept& text = queue.texts.front();
    mKeptBytes -= text.wireText.size();
    --mKeptCount;
    const auto share = mShares.find(queue.user);
    if (share != mShares.end()) {
        share->second.bytes -= text.wireText.size();
        if (share->second.bytes == 0)
            mShares.erase(share);  // a new run of drops is traced again
    }
    if (text.kind == Kind::Refresh)
        queue.refreshes.erase(text.wireText);
    queue.texts.pop_front();
}

std::size_t DispatcherOutbox::tryQueue(Queue& queue, const DispatcherReplyPort& replyPort, bool mayTry,
                                       Clock::time_point now, std::vector<Failure>& failures)
{
    std::size_t sent = 0;
    bool full = !mayTry;
    while (!queue.texts.empty()) {
        const Kept& next = queue.texts.front();
        DispatcherSendStatus status { DispatcherSendResult::TimedOut, {} };
        if (!full)
            status = mPort.send(next.rootName, next.wireText, replyPort);
        if (status.result == DispatcherSendResult::TimedOut) {
            full = true;  // the texts after it are not tried now: they are given up once out of time
            if (now < next.deadline)
                break;
        }
        if (status.result == DispatcherSendResult::Sent)
            ++sent;
        else
            failures.push_back({ next.rootName, replyPort, std::move(status) });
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
        mSchedule.erase(mSchedule.begin());
        const auto kept = mKept.find(receiver);
        Queue& queue = kept->second;
        const auto asked = room.find(queue.user);
        const bool mayTry = asked == room.end() || asked->second;
        const std::size_t sent = tryQueue(queue, receiver.first, mayTry, now, failures);
        if (queue.texts.empty()) {
            mKept.erase(kept);
            continue;
        }
        if (mayTry && asked == room.end())
            room.emplace(queue.user, mPort.hasRoomFor(queue.user));
        // A receiver that took something reads: soon again. One that took nothing: later each time.
        queue.backOff = sent > 0 ? kFirstBackOff : std::clamp(2 * queue.backOff, kFirstBackOff, kLongestBackOff);
        queue.nextTry = std::min(now + queue.backOff, queue.texts.front().deadline);
        mSchedule.emplace(queue.nextTry, receiver);
    }
    for (const Failure& failure : failures)
        mOnFailure(failure.rootName, failure.replyPort, failure.status);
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
    mSchedule.clear();
    for (auto& [receiver, queue] : mKept) {
        for (Kept& text : queue.texts)
            text.deadline = now;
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
    ZVTrace("Dropped %zu messages (%zu bytes) kept for %zu receivers at the close", mKeptCount, mKeptBytes, mKept.size());
    mKept.clear();
    mSchedule.clear();
    mShares.clear();
    mKeptBytes = 0;
    mKeptCount = 0;
}
