#pragma once

#include "dispatcher/DispatcherInbox.h"
#include "dispatcher/DispatcherOutbox.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherTransport.h"

#include <QObject>

#include <chrono>
#include <memory>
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
// into a queue per sending user (DispatcherInbox), and the users are served in turn: one datagram
// per pass of the event loop, dispatched to completion before the next, so that timers and other
// sockets are served between two. One user's flood thus delays another user's next message by at
// most a turn per user; its excess is dropped. This process's own user and root are never
// dropped: while their queue is full, nothing more is taken and their senders wait as for a full
// socket.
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
    // Most datagrams taken off the socket per wake-up.
    static constexpr std::size_t kMostTakenPerWakeUp = 64;

private:
    // Watches socket, one of the port's, for datagrams; or no more, before it closes.
    void watchSocket(int socket);
    void unwatchSocket(int socket);
    void setReading(bool on);
    void handlePortMessage(int socket);
    void takeWaiting(int socket);
    void dispatchNext();
    // After a message from sender: what waits for its process goes now.
    void heardFrom(const DispatcherReplyPort& sender);
    // Sends what is due, then sets the retry timer for the next receiver due.
    void sendKept();
    void scheduleKept();
    // status, after setting the retry timer when the text was kept.
    DispatcherSendStatus scheduledIfKept(const DispatcherSendStatus& status);

    DispatcherPort mPort;
    DispatcherRoot& mDispatcherRoot;
    DispatcherOutbox mOutbox;
    DispatcherInbox mInbox;
    std::vector<QSocketNotifier*> mNotifiers;  // the registered socket's first
    bool mReading = true;                      // whether they are enabled
    QTimer* mDispatchTimer = nullptr;                 // the next turn, while datagrams wait
    QTimer* mRetryTimer = nullptr;                    // single shot, for when the next receiver is due
    DispatcherOutbox::Clock::time_point mRetryDue;  // while the timer runs
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);  // false once destroyed
};
