#pragma once

#include "DispatcherShares.h"
#include "DispatcherTransport.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

// The datagrams a port has taken off its sockets and not yet dispatched, one small queue per
// share (DispatcherShares: a user with a share of their own, or the crowd of all other ids and of
// senders whose user is unknown), served in turn: next() gives the oldest datagram of the share
// whose turn it is, then that share goes to the back of the turn order. So a share's backlog
// delays another share's next datagram by at most one datagram of each share that waits, and each
// sender's datagrams keep the order they came in.
//
// A share's queue is bounded in datagrams and bytes, and so is the number of shares held. A
// datagram beyond a bound is dropped (admit() false), with one trace line for each run of drops
// of a share, which counts them; a run ends when that share's next datagram is kept or its queue
// runs empty. Shares beyond the bound on shares held share one run.
//
// The crowd's turn may be spaced (setCrowdInterval): then next() serves the crowd at most once per
// interval, passing it over meanwhile, so that however many ids it holds and however fast they
// send, the service spends on them at most what one steady asker costs.
//
// The users given as never dropped (a port's own user and root) are held whatever the bound on
// shares, and their datagrams are admitted whatever their queue holds: once such a queue is full,
// isFull() asks the reader to take nothing more from the sockets everyone shares until a turn has
// made room, so that their senders wait as they would for a full socket. A datagram that came from
// a socket read only while its share has room (isFull(user) false) is admitted the same way, so
// that its sender waits instead of losing it.
//
// Plain C++; used on one thread.
class DispatcherInbox {
public:
    using User = std::optional<uid_t>;
    using Clock = std::chrono::steady_clock;
    // The share of a user (DispatcherShares::shareOf): the user, or kCrowd.
    using ShareOf = std::function<uid_t(uid_t user)>;
    static constexpr uid_t kCrowd = DispatcherShares::kCrowd;

    struct Received {
        std::string wireText;
        DispatcherReplyPort replyPort;
        bool answerable = true;
        User senderUser;
    };

    struct Limits {
        std::size_t datagramsPerUser;  // per share
        std::size_t bytesPerUser;      // per share
        std::size_t users;             // shares held at once, beside the never dropped ones
    };
    // Room for a burst of a program's commands (a few per drive), and for a few of the largest
    // messages. Shares are people (the crowd counts as one): the bound on them held is far beyond
    // the users of one machine who ask at the same time.
    static constexpr Limits kDefaultLimits { 256, 1024 * 1024, 64 };

    // Every id its own share: for a port that does not tell people from ids.
    static uid_t eachIdItsOwnShare(uid_t user) { return user; }

    explicit DispatcherInbox(std::vector<uid_t> neverDropped, Limits limits = kDefaultLimits,
                             ShareOf shareOf = eachIdItsOwnShare);
    DispatcherInbox(const DispatcherInbox&) = delete;
    DispatcherInbox& operator=(const DispatcherInbox&) = delete;

    // True when a datagram of bytes from user may be kept now (then push() it); false when it is
    // dropped, which is counted and traced as said above. senderWaits: it came from a socket that
    // is read only while the share of its user has room (see above), so it is always kept.
    bool admit(const User& user, std::size_t bytes, bool senderWaits = false);
    // Keeps received at the back of its share's queue; call only after admit() said yes.
    void push(Received received);
    // The next datagram in turn at now; none when nothing waits, or only the crowd does before its
    // turn is due (see crowdDue()).
    std::optional<Received> next(Clock::time_point now = Clock::time_point::max());
    // The crowd is served at most once every interval (zero, the default: in turn like any share).
    void setCrowdInterval(Clock::duration interval) { mCrowdInterval = interval; }
    // When the crowd's next turn is due, while it has datagrams waiting.
    std::optional<Clock::time_point> crowdDue() const;

    bool empty() const { return mTurns.empty(); }
    // True while a never dropped user's queue is full: take no more datagrams from the sockets
    // everyone shares until next().
    bool isFull() const;
    // True while the queue of user's share is full (unknown: the crowd's): take no more from the
    // sockets of that share's users until next().
    bool isFull(const User& user) const;
    // How many datagrams wait, for all shares together.
    std::size_t waitingCount() const;
    // How many shares have datagrams waiting.
    std::size_t shareCount() const { return mTurns.size(); }
    // How many datagrams were dropped in all.
    std::size_t droppedCount() const { return mDroppedInAll; }

private:
    struct ShareQueue {
        uid_t share;
        std::deque<Received> datagrams;
        std::size_t bytes = 0;
        std::size_t droppedInRun = 0;
        User firstDropped;  // the sender of the run's first drop
    };

    uid_t shareOf(const User& user) const;
    bool isNeverDropped(uid_t share) const;
    bool isQueueFull(const ShareQueue& queue) const;
    // The queue of share in the turn order; null when that share has nothing waiting.
    ShareQueue* queueOf(uid_t share);
    const ShareQueue* queueOf(uid_t share) const;
    std::size_t heldSharesThatMayBeDropped() const;
    // Counts a dropped datagram of user in run.
    void countDrop(const User& user, std::size_t& run, User& first);
    // Ends a run of drops of share, and that of the shares beyond the bound, with its trace line.
    void endRun(ShareQueue& queue);
    void endRunBeyondShares();

    std::vector<uid_t> mNeverDropped;
    Limits mLimits;
    ShareOf mShareOf;
    std::list<ShareQueue> mTurns;  // the front's turn is next
    std::size_t mDroppedBeyondShares = 0;  // the run of the shares beyond the bound
    User mFirstBeyondShares;               // the user who began that run
    std::size_t mDroppedInAll = 0;
    Clock::duration mCrowdInterval {};
    Clock::time_point mCrowdDue;  // the crowd's next turn
};
