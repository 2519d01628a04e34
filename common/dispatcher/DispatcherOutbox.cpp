#include "DispatcherOutbox.h"

#include "DispatcherPort.h"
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

DispatcherOutbox::DispatcherOutbox(DispatcherPort& port, std::chrono::milliseconds sendTimeout, FailureHandler onFailure)
    : mPort(port)
    , mSendTimeout(sendTimeout)
    , mOnFailure(std::move(onFailure))
{
}

DispatcherSendStatus DispatcherOutbox::send(const std::string& receiverRootName, const std::string& wireText,
                                            const DispatcherReplyPort& replyPort)
{
    const Receiver receiver { receiverRootName, replyPort };
    auto kept = mKept.find(receiver);
    if (kept == mKept.end()) {
        const DispatcherSendStatus status = mPort.send(receiverRootName, wireText, replyPort);
        if (status.result != DispatcherSendResult::TimedOut)
            return status;
    }
    const User user = kept != mKept.end() ? kept->second.user : DispatcherPort::receivingUser(replyPort);
    if (kept != mKept.end() && kept->second.texts.size() >= kMaximumKept)
        return { DispatcherSendResult::Unsendable, "too many messages waiting for this receiver" };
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
    if (kept == mKept.end())
        kept = mKept.emplace(receiver, Queue { user, {}, Clock::now(), {} }).first;
    kept->second.texts.push_back({ wireText, Clock::now() + mSendTimeout });
    share.bytes += wireText.size();
    mKeptBytes += wireText.size();
    return { DispatcherSendResult::Queued, {} };
}

void DispatcherOutbox::release(const User& user, std::size_t bytes)
{
    mKeptBytes -= bytes;
    const auto share = mShares.find(user);
    if (share == mShares.end())
        return;
    share->second.bytes -= bytes;
    if (share->second.bytes == 0)
        mShares.erase(share);  // a new run of drops is traced again
}

bool DispatcherOutbox::sendKept(Clock::time_point now)
{
    bool progress = false;
    // Failures are reported after the walk: the handler may change the root's clients.
    std::vector<std::pair<Receiver, DispatcherSendStatus>> failures;
    // Users whose sending socket has no room: their texts wait without a try for the rest of the
    // walk, so that many receivers of one user who does not read cost one try each time. Asked once
    // per user and walk.
    std::map<User, bool> room;
    for (auto receiver = mKept.begin(); receiver != mKept.end();) {
        const auto& [rootName, replyPort] = receiver->first;
        Queue& queue = receiver->second;
        while (!queue.texts.empty()) {
            const Kept& next = queue.texts.front();
            const auto asked = room.find(queue.user);
            const bool due = now >= queue.nextTry && (asked == room.end() || asked->second);
            DispatcherSendStatus status { DispatcherSendResult::TimedOut, {} };
            if (due)
                status = mPort.send(rootName, next.wireText, replyPort);
            if (status.result == DispatcherSendResult::TimedOut && now < next.deadline) {
                if (due) {  // the receiver's queue is still full; later
                    queue.backOff = std::min(std::max(2 * queue.backOff, std::chrono::milliseconds(1)), kLongestBackOff);
                    queue.nextTry = now + queue.backOff;
                    if (asked == room.end())
                        room.emplace(queue.user, mPort.hasRoomFor(queue.user));
                }
                break;
            }
            queue.backOff = std::chrono::milliseconds(0);
            if (status.result != DispatcherSendResult::Sent)
                failures.emplace_back(receiver->first, std::move(status));
            release(queue.user, next.wireText.size());
            queue.texts.pop_front();
            progress = true;
        }
        receiver = queue.texts.empty() ? mKept.erase(receiver) : std::next(receiver);
    }
    for (const auto& [receiver, status] : failures)
        mOnFailure(receiver.first, receiver.second, status);
    return progress;
}

void DispatcherOutbox::tryFor(std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!mKept.empty() && Clock::now() < end) {
        if (!sendKept(Clock::now()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void DispatcherOutbox::flush(std::chrono::milliseconds limit)
{
    tryFor(limit);
    if (mKept.empty())
        return;
    // Out of time: whatever is left goes now or never.
    const Clock::time_point now = Clock::now();
    for (auto& [receiver, queue] : mKept) {
        for (Kept& text : queue.texts)
            text.deadline = now;
    }
    sendKept(now);
}

void DispatcherOutbox::close(std::chrono::milliseconds limit)
{
    tryFor(limit);
    if (mKept.empty())
        return;
    ZVTrace("Dropped %zu messages (%zu bytes) kept for %zu receivers at the close", keptCount(), mKeptBytes, mKept.size());
    mKept.clear();
    mShares.clear();
    mKeptBytes = 0;
}

std::size_t DispatcherOutbox::keptCount() const
{
    std::size_t count = 0;
    for (const auto& [receiver, queue] : mKept)
        count += queue.texts.size();
    return count;
}
