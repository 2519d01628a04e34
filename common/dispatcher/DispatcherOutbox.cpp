#include "DispatcherOutbox.h"

#include "DispatcherPort.h"

#include <thread>
#include <utility>
#include <vector>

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
        kept = mKept.emplace(receiver, std::deque<Kept>()).first;
    }
    if (kept->second.size() >= kMaximumKept)
        return { DispatcherSendResult::Unsendable, "too many messages waiting for this receiver" };
    kept->second.push_back({ wireText, Clock::now() + mSendTimeout });
    return { DispatcherSendResult::Queued, {} };
}

bool DispatcherOutbox::sendKept(Clock::time_point now)
{
    bool progress = false;
    // Failures are reported after the walk: the handler may change the root's clients.
    std::vector<std::pair<Receiver, DispatcherSendStatus>> failures;
    for (auto receiver = mKept.begin(); receiver != mKept.end();) {
        const auto& [rootName, replyPort] = receiver->first;
        std::deque<Kept>& texts = receiver->second;
        while (!texts.empty()) {
            const Kept& next = texts.front();
            DispatcherSendStatus status = mPort.send(rootName, next.wireText, replyPort);
            if (status.result == DispatcherSendResult::TimedOut && now < next.deadline)
                break;  // the receiver's queue is still full; later
            if (status.result != DispatcherSendResult::Sent)
                failures.emplace_back(receiver->first, std::move(status));
            texts.pop_front();
            progress = true;
        }
        receiver = texts.empty() ? mKept.erase(receiver) : std::next(receiver);
    }
    for (const auto& [receiver, status] : failures)
        mOnFailure(receiver.first, receiver.second, status);
    return progress;
}

void DispatcherOutbox::flush(std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!mKept.empty()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            // Out of time: whatever is left goes now or never.
            for (auto& [receiver, texts] : mKept) {
                for (Kept& text : texts)
                    text.deadline = now;
            }
            sendKept(now);
            break;
        }
        if (!sendKept(now))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t DispatcherOutbox::keptCount() const
{
    std::size_t count = 0;
    for (const auto& [receiver, texts] : mKept)
        count += texts.size();
    return count;
}
