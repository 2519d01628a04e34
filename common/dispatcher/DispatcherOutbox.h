#pragma once

#include "DispatcherTransport.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

class DispatcherPort;

// Sends through a port without waiting for a full receiver. A Unix datagram queue holds only a few
// messages; when a receiver's queue is full, the text is kept and sent again later, in order per
// receiver (a root name and the reply port it goes through), while the caller goes on (its event
// loop keeps reading its own port, so two processes sending bursts to each other never wait for
// each other). A kept text that still finds the queue full after the send time-out, or whose
// receiver has gone, is given up and reported.
//
// What is kept is bounded in bytes, per receiving user (the owner of the reply port's namespace
// folder; texts sent by name count as one user) and in all: a text beyond either bound is dropped
// (Dropped), with one trace line for each run of drops of a user.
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
    // The longest wait between two tries of a receiver whose queue stays full.
    static constexpr std::chrono::milliseconds kLongestBackOff { 128 };
    // Most bytes kept for the receivers of one user, and for all together.
    static constexpr std::size_t kMaximumKeptBytesPerUser = 2 * 1024 * 1024;
    static constexpr std::size_t kMaximumKeptBytes = 16 * 1024 * 1024;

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
    // the rest, reporting each.
    void flush(std::chrono::milliseconds limit);
    // Tries the kept texts for at most limit, then drops the rest unreported with one trace line.
    // For the end of the port's life.
    void close(std::chrono::milliseconds limit);

    bool empty() const { return mKept.empty(); }
    // How many texts are kept for all receivers together, and their bytes.
    std::size_t keptCount() const;
    std::size_t keptBytes() const { return mKeptBytes; }

private:
    struct Kept {
        std::string wireText;
        Clock::time_point deadline;
    };
    // A receiver: its root name and the reply port texts to it go through (empty: by name).
    using Receiver = std::pair<std::string, DispatcherReplyPort>;
    // The user of a reply port; none for texts sent by name.
    using User = std::optional<uid_t>;
    struct Queue {
        User user;
        std::deque<Kept> texts;
        // While the receiver's queue stays full, tries come further apart (up to kLongestBackOff),
        // so that many receivers that do not read cost little.
        Clock::time_point nextTry;
        std::chrono::milliseconds backOff { 0 };
    };
    // What one user has kept, and how many of its texts were dropped in the current run.
    struct UserShare {
        std::size_t bytes = 0;
        std::size_t dropped = 0;
    };

    // Tries the kept texts until none is left or limit has passed.
    void tryFor(std::chrono::milliseconds limit);
    // Takes a text that left the outbox off its user's share.
    void release(const User& user, std::size_t bytes);

    DispatcherPort& mPort;
    std::chrono::milliseconds mSendTimeout;
    FailureHandler mOnFailure;
    std::map<Receiver, Queue> mKept;
    std::map<User, UserShare> mShares;
    std::size_t mKeptBytes = 0;
};
