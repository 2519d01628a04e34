#pragma once

#include "DispatcherTransport.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

class DispatcherPort;

// Sends through a port without waiting for a full receiver. A Unix datagram queue holds only a few
// messages; when a receiver's queue is full, the text is kept and sent again later, in order per
// receiver (a root name and the reply port it goes through), while the caller goes on (its event
// loop keeps reading its own port, so two processes sending bursts to each other never wait for
// each other). A kept text that still finds the queue full after the send time-out, or whose
// receiver has gone, is given up and reported.
// Plain C++; the owner calls sendKept() a little later while anything is kept.
class DispatcherOutbox {
public:
    using Clock = std::chrono::steady_clock;
    // Told of every kept text that was finally given up: its receiver root name, the reply port it
    // was to go through (empty: by name) and why.
    using FailureHandler = std::function<void(const std::string& receiverRootName, const DispatcherReplyPort& replyPort,
                                              const DispatcherSendStatus&)>;

    // Most texts kept for one receiver; beyond, new texts to it are refused (Unsendable).
    static constexpr std::size_t kMaximumKept = 8192;

    // port must wait only briefly for a full queue (its own send time-out); sendTimeout is how long
    // a kept text may wait in all.
    DispatcherOutbox(DispatcherPort& port, std::chrono::milliseconds sendTimeout, FailureHandler onFailure);
    DispatcherOutbox(const DispatcherOutbox&) = delete;
    DispatcherOutbox& operator=(const DispatcherOutbox&) = delete;

    // Sends at once when nothing is kept for this receiver (receiverRootName through replyPort);
    // keeps the text (Queued) when the receiver's queue is full or earlier texts to it are still kept. Other results as
    // DispatcherPort::send.
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort);

    // Sends kept texts, oldest first per receiver, while the receivers take them; gives up those
    // that can no longer go (reported to the failure handler). True when a text left the outbox.
    bool sendKept(Clock::time_point now = Clock::now());

    // Tries the kept texts for at most limit (and never beyond their own time-outs), then gives up
    // the rest. For the end of the port's life.
    void flush(std::chrono::milliseconds limit);

    bool empty() const { return mKept.empty(); }
    // How many texts are kept for all receivers together.
    std::size_t keptCount() const;

private:
    struct Kept {
        std::string wireText;
        Clock::time_point deadline;
    };
    // A receiver: its root name and the reply port texts to it go through (empty: by name).
    using Receiver = std::pair<std::string, DispatcherReplyPort>;

    DispatcherPort& mPort;
    std::chrono::milliseconds mSendTimeout;
    FailureHandler mOnFailure;
    std::map<Receiver, std::deque<Kept>> mKept;
};
