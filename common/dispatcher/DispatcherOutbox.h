#pragma once

#include "DispatcherOutboxPort.h"
#include "DispatcherTransport.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Sends through a port without waiting for a full receiver. A Unix datagram queue holds only a few
// messages; when a receiver's queue is full, the text is kept and sent again later, in order per
// receiver (the reply port it goes through, or the root name it is sent to by name), while the
// caller goes on (its event loop keeps reading its own port, so two processes sending bursts to
// each other never wait for each other). A kept text that still finds the queue full after the
// send time-out, or whose receiver has gone, is given up and reported.
//
// Tries of a receiver follow what it does: one that took a text at its last try is tried again
// soon (kFirstBackOff); one that took nothing, further and further apart (up to kLongestBackOff),
// so that many receivers that never read cost little; one whose process has just been heard from
// (heardFrom) at once. A pass (sendKept) tries only the receivers that are due.
//
// What is kept is bounded in bytes, per receiving share (the share of the owner of the reply port's
// namespace folder, see DispatcherShares: all ids without an account or a session count as one;
// texts sent by name count as one more) and in all: a text beyond either bound is dropped
// (Dropped), with one trace line for each run of drops of a user. A text of kind Refresh is kept
// only once per receiver, and refreshes reach each receiver at most once every kRefreshInterval
// (see send).
//
// Plain C++; the owner calls sendKept() when nextTry() comes, and after heardFrom().
class DispatcherOutbox {
public:
    using Clock = std::chrono::steady_clock;
    // Told of every kept text that was finally given up: its receiver root name, the reply port it
    // was to go through (empty: by name) and why.
    using FailureHandler = std::function<void(const std::string& receiverRootName, const DispatcherReplyPort& replyPort,
                                              const DispatcherSendStatus&)>;
    // The time as the outbox sees it.
    using Now = std::function<Clock::time_point()>;
    // The share of a receiving user (DispatcherShares::shareOf), whose kept bytes count together.
    using ShareOf = std::function<uid_t(uid_t user)>;

    // What a text is to its receiver.
    enum class Kind {
        Message,  // delivered once, in order
        Refresh,  // only makes its receiver re-read some state as it is when the text arrives
    };

    // Most texts kept for one receiver; beyond, new texts to it are refused (Unsendable).
    static constexpr std::size_t kMaximumKept = 8192;
    // The wait before the next try of a receiver that took a text at its last try.
    static constexpr std::chrono::milliseconds kFirstBackOff { 1 };
    // The longest wait between two tries of a receiver whose queue stays full.
    static constexpr std::chrono::milliseconds kLongestBackOff { 128 };
    // Most bytes kept for the receivers of one share, and for all together.
    static constexpr std::size_t kMaximumKeptBytesPerUser = 2 * 1024 * 1024;
    static constexpr std::size_t kMaximumKeptBytes = 16 * 1024 * 1024;
    // The shortest time between two refreshes sent to one receiver.
    static constexpr std::chrono::milliseconds kRefreshInterval { 100 };

    // port must not wait for a full queue; sendTimeout is how long a kept text may wait in all.
    DispatcherOutbox(DispatcherOutboxPort& port, std::chrono::milliseconds sendTimeout, FailureHandler onFailure,
                     Now now = Clock::now, ShareOf shareOf = {});
    DispatcherOutbox(const DispatcherOutbox&) = delete;
    DispatcherOutbox& operator=(const DispatcherOutbox&) = delete;

    // Sends at once when nothing is kept for this receiver (receiverRootName through replyPort);
    // keeps the text (Queued) when the receiver's queue is full or earlier texts to it are still
    // kept. A Refresh text identical to one still kept for the receiver is not kept again (Queued):
    // the kept one arrives after both were sent and serves for both, and its time-out starts anew.
    // A Refresh text that comes within kRefreshInterval of the last refresh sent to the receiver is
    // held (Queued) and joins the receiver's texts once that interval has passed; meanwhile texts of
    // kind Message pass it. Other results as DispatcherPort::send.
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort, Kind kind = Kind::Message);

    // A message came from sender: its process is running its event loop, so what is kept for it
    // (through that port, or by the root name the port says is there) is due now.
    void heardFrom(const DispatcherReplyPort& sender);

    // Sends the kept texts of the receivers due by now, oldest first per receiver, while they take
    // them; gives up those that can no longer go (reported to the failure handler). True when a
    // text left the outbox.
    bool sendKept();
    bool sendKept(Clock::time_point now);
    // When the next receiver is due; none when nothing is kept.
    std::optional<Clock::time_point> nextTry() const;

    // Tries the kept texts for at most limit (and never beyond their own time-outs), then gives up
    // the rest, reporting each.
    void flush(std::chrono::milliseconds limit);
    // Tries the kept texts for at most limit, then drops the rest unreported with one trace line.
    // For the end of the port's life.
    void close(std::chrono::milliseconds limit);

    // The time as this outbox sees it.
    Clock::time_point now() const { return mNow(); }
    bool empty() const { return mKept.empty(); }
    // How many texts are kept for all receivers together, and their bytes.
    std::size_t keptCount() const { return mKeptCount; }
    std::size_t keptBytes() const { return mKeptBytes; }

private:
    struct Kept {
        std::string rootName;
        std::string wireText;
        Clock::time_point deadline;
        Kind kind = Kind::Message;
    };
    // A receiver: the reply port texts to it go through, or for texts sent by name (no port) the
    // root name. All receivers of one port thus sort together.
    using Receiver = std::pair<DispatcherReplyPort, std::string>;
    // The user of a reply port; none for texts sent by name.
    using User = std::optional<uid_t>;
    struct Queue {
        User user;
        User share;  // shareOf(user) when the queue was made: its texts count there until they go
        std::deque<Kept> texts;
        // The Refresh texts among them, each with its deadline (the one of the last identical
        // refresh merged into it, which counts instead of its own).
        std::map<std::string, Clock::time_point> refreshes;
        std::vector<Kept> held;  // Refresh texts waiting for heldUntil, each once
        Clock::time_point heldUntil;
        Clock::time_point nextTry;
        std::chrono::milliseconds backOff { 0 };  // the wait before nextTry
    };
    // What one share has kept, and how many of its texts were dropped in the current run.
    struct UserShare {
        std::size_t bytes = 0;
        std::size_t dropped = 0;
    };
    // A kept text given up, to be reported after the pass (the handler may change the root's clients).
    struct Failure {
        std::string rootName;
        DispatcherReplyPort replyPort;
        DispatcherSendStatus status;
    };

    static Receiver receiverOf(const std::string& rootName, const DispatcherReplyPort& replyPort);
    // Merges a Refresh text into an identical one still kept or held for queue, renewing that one's
    // deadline; false when there is none.
    static bool mergeRefresh(Queue& queue, const std::string& wireText, Clock::time_point deadline);
    // When text, kept in queue, is given up.
    static Clock::time_point deadlineOf(const Queue& queue, const Kept& text);
    // The share whose bytes a text to user counts in: none for texts sent by name.
    User shareOf(const User& user) const;
    // Counts text to user as kept for share; false (and traced) when that is beyond the bounds.
    bool admitKept(const User& user, const User& share, const std::string& wireText);
    // Moves queue's held refreshes to its texts, each merged into an identical one still kept.
    void releaseHeld(Queue& queue);
    // Tries queue's texts in order while the receiver takes them (only when mayTry) and gives up
    // those past their time-out; answers how many were sent.
    std::size_t tryQueue(const Receiver& receiver, Queue& queue, bool mayTry, Clock::time_point now,
                         std::vector<Failure>& failures);
    // Moves receiver's next try to when.
    void reschedule(const Receiver& receiver, Queue& queue, Clock::time_point when);
    // Takes a text that left the outbox off the counts of share.
    void uncount(const User& share, const Kept& text);
    void release(Queue& queue);
    // A refresh went to receiver at now: the next one waits kRefreshInterval.
    void refreshSent(const Receiver& receiver, Clock::time_point now);
    // When the next refresh to receiver may go: now, or later while the interval since the last one
    // sent lasts. Forgets receivers whose interval has passed.
    Clock::time_point refreshesMayGoAt(const Receiver& receiver, Clock::time_point now);
    // Tries the kept texts until none is left or limit has passed.
    void tryFor(std::chrono::milliseconds limit);

    DispatcherOutboxPort& mPort;
    std::chrono::milliseconds mSendTimeout;
    FailureHandler mOnFailure;
    Now mNow;
    ShareOf mShareOf;  // none: each user their own share
    std::map<Receiver, Queue> mKept;
    // Every kept receiver once, by its next try.
    std::set<std::pair<Clock::time_point, Receiver>> mSchedule;
    std::map<User, UserShare> mShares;  // by shareOf()
    // When a refresh last went to each receiver, for the receivers within kRefreshInterval of it;
    // and the same by time.
    std::map<Receiver, Clock::time_point> mLastRefresh;
    std::set<std::pair<Clock::time_point, Receiver>> mRefreshTimes;
    std::size_t mKeptBytes = 0;
    std::size_t mKeptCount = 0;
};
