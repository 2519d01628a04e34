#pragma once

#include "dispatcher/DispatcherInbox.h"
#include "dispatcher/DispatcherOutbox.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherShares.h"
#include "dispatcher/DispatcherTransport.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class DispatcherRoot;
class QSocketNotifier;
class QTimer;

// The Qt side of a root's named port: registers the port under the root's name and hands each
// received datagram, on the event loop of the thread that created it, to the root's receivedData
// with the sender's address as reply port. Needs a QCoreApplication.
//
// The service's port also has a socket for each user (DispatcherPort::userSocket): one for this
// process's user from the start; when it runs as root, one for each of the system's accounts and
// each user with a session from the start or from the moment the account or session appears
// (DispatcherPort::keepUserSocket), one for each user whose namespace folder a change in the ports
// folder names (NamespaceUsersWatch), and one for each user heard from on the registered socket
// who has none, or (for a message kept there) whose socket's file is gone. Every socket is watched until the port gives it back. Every
// DispatcherUserSockets::kSweepInterval, and at a pass over the registered socket once that time
// has come by the port's clock, the port gives back the sockets of users gone and makes again those
// whose file is gone (DispatcherUserSockets).
//
// A socket's queue is small, so whatever waits there is taken at once (up to a bound per wake-up)
// into a queue per share (DispatcherInbox, DispatcherShares: root, this process's user and each
// user with an account or a session have their own; all other ids are one share, the crowd), and
// the shares are served in turn: one datagram per pass of the event loop, dispatched to completion
// before the next, so that timers and other sockets are served between two. One share's flood thus
// delays another share's next message by at most a turn per share. A user's own socket is read
// only while that user's share has room, so that their senders wait as for a full socket and lose
// nothing. The crowd's sockets are read in turn, one datagram each, at most kMostTakenPerWakeUp in
// all per pass, and not while the crowd's queue is full; the crowd's turn comes at most once every
// kCrowdTurnInterval. The registered socket, which every user shares, is read at most
// kMostTakenPerWakeUp per pass, not again for kSharedSocketRest after a pass that found that many,
// and not while the queue of this process's user or root is full (their datagrams are never
// dropped); there, another share's excess is dropped. So however many ids without an account send,
// and however fast, the service dispatches one of their messages per kCrowdTurnInterval and reads
// at most kMostTakenPerWakeUp datagrams per kSharedSocketRest on the shared socket for them, and
// sleeps between, which keeps it quick to answer on a machine those ids keep busy.
//
// Sends never wait for room (a client port's first send to the service may wait briefly for its
// user's socket there: DispatcherPort): a text for a receiver whose queue is full is kept and sent
// again later, in order per receiver (see DispatcherOutbox): when its receiver is due, and at once
// after a message from that receiver's process; a kept text that cannot go within sendTimeout, or
// whose receiver has gone, is reported to the root, which traces it (and drops a vanished
// notification client).
// At the end, kept texts get a short last chance, well inside the service's stop grace; what
// still waits then is dropped with one trace line.
class MessagePortDelegate : public QObject, public DispatcherTransport {
    Q_OBJECT
public:
    // now is the time that the kept texts' tries and the user sockets follow (a test's own clock).
    explicit MessagePortDelegate(DispatcherRoot& root,
                                 std::chrono::milliseconds sendTimeout = DispatcherPort::kDefaultSendTimeout,
                                 DispatcherOutbox::Now now = DispatcherOutbox::Clock::now);
    ~MessagePortDelegate() override;

    bool hasPort() const override { return mPort.isRegistered(); }
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override;
    DispatcherSendStatus sendRefresh(const std::string& receiverRootName, const std::string& wireText,
                                     const DispatcherReplyPort& replyPort) override;

    const DispatcherPort& port() const { return mPort; }
    // How many texts wait for a receiver to take them.
    std::size_t keptCount() const { return mOutbox.keptCount(); }
    void flush(std::chrono::milliseconds limit) override { mOutbox.flush(limit); }

    // How many received datagrams wait for their turn.
    std::size_t waitingCount() const { return mInbox.waitingCount(); }

    // How long kept texts may still take when the port closes.
    static constexpr std::chrono::milliseconds kLastChance { 250 };
    // Most datagrams taken off one socket per wake-up, and off all the crowd's sockets per pass.
    static constexpr std::size_t kMostTakenPerWakeUp = 64;
    // The shortest time between two turns of the crowd.
    static constexpr std::chrono::milliseconds kCrowdTurnInterval { 10 };
    // How long the registered socket is left unread after a pass that took kMostTakenPerWakeUp.
    static constexpr std::chrono::milliseconds kSharedSocketRest { 10 };

private:
    // One of the port's sockets, watched for datagrams.
    struct Watched {
        QSocketNotifier* notifier = nullptr;
        int socket = -1;
        bool registered = false;       // the registered socket, which every user may send to
        std::optional<uid_t> user;     // else the user whose own socket it is
        bool inCrowdRound = false;     // a crowd's socket waiting in mCrowdRound (then not watched)
    };

    // Watches socket, one of the port's, for datagrams; or no more, before it closes.
    void watchSocket(int socket);
    void unwatchSocket(int socket);
    Watched* watchedOf(int socket);
    void handlePortMessage(int socket);
    // The registered socket: up to kMostTakenPerWakeUp datagrams, each kept or dropped by its share.
    void takeFromRegistered(Watched& registered);
    // A user's own socket: up to kMostTakenPerWakeUp datagrams, while their share has room.
    void takeFromOwnSocket(Watched& own);
    // A crowd's socket with datagrams waiting joins the crowd's round.
    void joinCrowdRound(Watched& crowds);
    // One pass of the crowd's round: one datagram of each socket in turn, kMostTakenPerWakeUp in all.
    void readCrowdRound();
    void continueCrowdRound();
    // Keeps a datagram taken off a socket in the inbox, or drops it (see DispatcherInbox::admit).
    bool keep(DispatcherPort::Datagram& datagram, bool senderWaits);
    bool crowdIsFull() const { return mInbox.isFull(DispatcherInbox::User()); }
    // Watches again the sockets whose share has room now.
    void resumeReading();
    // Whether socket's notifier should be on now.
    bool mayRead(const Watched& watched) const;
    void endSharedSocketRest();
    void dispatchNext();
    // Sets the next turn: at once while a share other than a crowd waiting for its turn waits.
    void scheduleDispatch();
    bool dispatchIsDue() const;
    // After a message from sender: what waits for its process goes now.
    void heardFrom(const DispatcherReplyPort& sender);
    // Sends what is due, then sets the retry timer for the next receiver due.
    void sendKept();
    void scheduleKept();
    // status, after setting the retry timer when the text was kept.
    DispatcherSendStatus scheduledIfKept(const DispatcherSendStatus& status);

    DispatcherPort mPort;
    DispatcherRoot& mDispatcherRoot;
    DispatcherShares mShares;
    DispatcherOutbox mOutbox;
    DispatcherInbox mInbox;
    std::list<Watched> mWatched;    // the registered socket's first; stays put while others come and go
    bool mSomePaused = false;       // a socket is not watched because its share is full
    std::deque<int> mCrowdRound;    // the crowd's sockets with datagrams waiting, in turn
    QTimer* mCrowdTimer = nullptr;  // the next pass of the crowd's round
    QTimer* mSharedRestTimer = nullptr;  // the end of the registered socket's rest
    bool mSharedResting = false;
    bool mWaitingForCrowd = false;  // the next turn waits for the crowd's
    QTimer* mDispatchTimer = nullptr;                 // the next turn, while datagrams wait
    QTimer* mRetryTimer = nullptr;                    // single shot, for when the next receiver is due
    DispatcherOutbox::Clock::time_point mRetryDue;  // while the timer runs
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);  // false once destroyed
};
