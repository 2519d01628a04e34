#pragma once

#include "DispatcherTransport.h"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

// The datagrams a port has taken off its socket and not yet dispatched, one small queue per
// sending user (a datagram without its sender's user counts as one more user), served in turn:
// next() gives the oldest datagram of the user whose turn it is, then that user goes to the back
// of the turn order. So a user's backlog delays another user's next datagram by at most one
// datagram of each user that waits, and each user's datagrams keep the order they came in.
//
// A user's queue is bounded in datagrams and bytes, and so is the number of users held. A
// datagram beyond a bound is dropped (admit() false), with one trace line for each run of drops
// of a user, which counts them; a run ends when that user's next datagram is kept or its queue
// runs empty. Users beyond the bound on users held share one run.
//
// The users given as never dropped (a port's own user and root) are held whatever the bound on
// users, and their datagrams are admitted whatever their queue holds: once such a queue is full,
// isFull() asks the reader to take nothing more until a turn has made room, so that their senders
// wait as they would for a full socket.
//
// Plain C++; used on one thread.
class DispatcherInbox {
public:
    using User = std::optional<uid_t>;

    struct Received {
        std::string wireText;
        DispatcherReplyPort replyPort;
        bool answerable = true;
        User senderUser;
    };

    struct Limits {
        std::size_t datagramsPerUser;
        std::size_t bytesPerUser;
        std::size_t users;  // held at once, beside the never dropped ones
    };
    // Room for a burst of a program's commands (a few per drive), and for a few of the largest
    // messages; users beyond a handful are unusual on one machine.
    static constexpr Limits kDefaultLimits { 256, 1024 * 1024, 16 };

    explicit DispatcherInbox(std::vector<uid_t> neverDropped, Limits limits = kDefaultLimits);
    DispatcherInbox(const DispatcherInbox&) = delete;
    DispatcherInbox& operator=(const DispatcherInbox&) = delete;

    // True when a datagram of bytes from user may be kept now (then push() it); false when it is
    // dropped, which is counted and traced as said above.
    bool admit(const User& user, std::size_t bytes);
    // Keeps received at the back of its user's queue; call only after admit() said yes.
    void push(Received received);
    // The next datagram in turn; none when nothing waits.
    std::optional<Received> next();

    bool empty() const { return mTurns.empty(); }
    // True while a never dropped user's queue is full: take no more datagrams until next().
    bool isFull() const;
    // How many datagrams wait, for all users together.
    std::size_t waitingCount() const;
    // How many datagrams were dropped in all.
    std::size_t droppedCount() const { return mDroppedInAll; }

private:
    struct UserQueue {
        User user;
        std::deque<Received> datagrams;
        std::size_t bytes = 0;
        std::size_t droppedInRun = 0;
    };

    bool isNeverDropped(const User& user) const;
    bool isQueueFull(const UserQueue& queue) const;
    // The queue of user in the turn order; null when that user has nothing waiting.
    UserQueue* queueOf(const User& user);
    std::size_t heldUsersThatMayBeDropped() const;
    // Counts a dropped datagram in run.
    void countDrop(std::size_t& run);
    // Ends a run of drops of user, and that of the users beyond the bound, with its trace line.
    void endRun(const User& user, std::size_t& run);
    void endRunBeyondUsers();

    std::vector<uid_t> mNeverDropped;
    Limits mLimits;
    std::list<UserQueue> mTurns;  // the front's turn is next
    std::size_t mDroppedBeyondUsers = 0;  // the run of the users beyond the bound
    User mFirstBeyondUsers;               // the user who began that run
    std::size_t mDroppedInAll = 0;
};
