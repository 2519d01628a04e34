#include "MessagePortDelegate.h"

#include "NamespaceUsersWatch.h"
#include "dispatcher/DispatcherRoot.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

MessagePortDelegate::MessagePortDelegate(DispatcherRoot& root, std::chrono::milliseconds sendTimeout,
                                         DispatcherOutbox::Now now)
    : mPort(root.getName(), std::chrono::milliseconds(0), now)
    , mDispatcherRoot(root)
    , mOutbox(mPort, sendTimeout,
              [&root](const std::string& rootName, const DispatcherReplyPort& replyPort, const DispatcherSendStatus& status) {
                  root.handleSendResult(rootName, replyPort, status);
              },
              std::move(now))
    , mInbox({ geteuid(), 0 })
{
    mDispatchTimer = new QTimer(this);
    mDispatchTimer->setSingleShot(true);
    mDispatchTimer->setInterval(0);
    connect(mDispatchTimer, &QTimer::timeout, this, &MessagePortDelegate::dispatchNext);
    mRetryTimer = new QTimer(this);
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, &MessagePortDelegate::sendKept);
    if (!mPort.isRegistered())
        return;
    watchSocket(mPort.descriptor());
    if (!mPort.keepsUserSockets())
        return;
    mPort.watchUserSockets([this](int socket) { watchSocket(socket); }, [this](int socket) { unwatchSocket(socket); });
    mPort.userSocket(geteuid());
    auto* sweep = new QTimer(this);
    sweep->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(DispatcherUserSockets::kSweepInterval));
    connect(sweep, &QTimer::timeout, this, [this] { mPort.sweepUserSockets(); });
    sweep->start();
    // Only root can give other users sockets: a service running as a user has its own alone.
    if (geteuid() == 0) {
        new NamespaceUsersWatch([this](uid_t user) { return mPort.hasUserSocket(user); },
                                [this](uid_t user) { mPort.userSocket(user); },
                                [this](uid_t user) { mPort.keepUserSocket(user); }, this);
    }
}

MessagePortDelegate::~MessagePortDelegate()
{
    *mAlive = false;
    for (QSocketNotifier* notifier : mNotifiers)
        delete notifier;  // before the port closes its sockets
    mNotifiers.clear();
    mOutbox.close(kLastChance);
}

void MessagePortDelegate::watchSocket(int socket)
{
    auto* notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    notifier->setEnabled(mReading);
    connect(notifier, &QSocketNotifier::activated, this, [this, socket] { handlePortMessage(socket); });
    mNotifiers.push_back(notifier);
}

void MessagePortDelegate::unwatchSocket(int socket)
{
    const auto watching = std::find_if(mNotifiers.begin(), mNotifiers.end(),
                                       [socket](const QSocketNotifier* notifier) { return notifier->socket() == socket; });
    if (watching == mNotifiers.end())
        return;
    // Off at once, before the socket closes; deleted later, since it may be the one whose signal runs.
    (*watching)->setEnabled(false);
    (*watching)->deleteLater();
    mNotifiers.erase(watching);
}

void MessagePortDelegate::setReading(bool on)
{
    if (on == mReading)
        return;
    mReading = on;
    for (QSocketNotifier* notifier : mNotifiers)
        notifier->setEnabled(on);
}

DispatcherSendStatus MessagePortDelegate::send(const std::string& receiverRootName, const std::string& wireText,
                                               const DispatcherReplyPort& replyPort)
{
    return scheduledIfKept(mOutbox.send(receiverRootName, wireText, replyPort));
}

DispatcherSendStatus MessagePortDelegate::sendRefresh(const std::string& receiverRootName, const std::string& wireText,
                                                      const DispatcherReplyPort& replyPort)
{
    return scheduledIfKept(mOutbox.send(receiverRootName, wireText, replyPort, DispatcherOutbox::Kind::Refresh));
}

DispatcherSendStatus MessagePortDelegate::scheduledIfKept(const DispatcherSendStatus& status)
{
    if (status.result == DispatcherSendResult::Queued)
        scheduleKept();
    return status;
}

void MessagePortDelegate::handlePortMessage(int socket)
{
    takeWaiting(socket);
    if (!mDispatchTimer->isActive())
        dispatchNext();
}

void MessagePortDelegate::takeWaiting(int socket)
{
    // A datagram that is not kept costs its system call and no more. Bounded, so that a flood
    // still leaves the event loop to the turns, timers and other sockets; the notifier fires again
    // while more wait.
    const bool registered = socket == mPort.descriptor();
    for (std::size_t taken = 0; taken < kMostTakenPerWakeUp && !mInbox.isFull(); ++taken) {
        DispatcherPort::Datagram datagram;
        if (!mPort.take(datagram, socket))
            break;
        const bool kept = mInbox.admit(datagram.senderUser, datagram.wireText.size() + datagram.sender.size());
        // A user heard from here gets a socket of their own for what they send next; with a message
        // kept, also again when its file is gone (a status call, which a dropped one does not cost).
        if (registered && datagram.senderUser && mPort.keepsUserSockets()
            && (kept || !mPort.hasUserSocket(*datagram.senderUser)))
            mPort.userSocket(*datagram.senderUser);
        if (!kept)
            continue;
        const bool answerable = DispatcherPort::checkSender(datagram.sender, datagram.senderUser);
        mInbox.push({ std::string(datagram.wireText), std::move(datagram.sender), answerable, datagram.senderUser });
    }
    setReading(!mInbox.isFull());
    if (registered)
        mPort.sweepUserSockets();
}

void MessagePortDelegate::dispatchNext()
{
    // A handler may end this port (the root going away), so nothing of it is touched once that
    // happened.
    std::optional<DispatcherInbox::Received> received = mInbox.next();
    if (!received)
        return;
    if (!mInbox.isFull())
        setReading(true);
    const std::shared_ptr<bool> alive = mAlive;
    mDispatcherRoot.receivedData(std::move(received->wireText), received->replyPort, received->answerable,
                                 received->senderUser);
    if (!*alive)
        return;
    if (!mInbox.empty())
        mDispatchTimer->start();
    heardFrom(received->replyPort);
}

void MessagePortDelegate::heardFrom(const DispatcherReplyPort& sender)
{
    // The sender is running its event loop, so it reads: a good moment for what waits for it.
    mOutbox.heardFrom(sender);
    if (!mOutbox.empty())
        sendKept();
}

void MessagePortDelegate::sendKept()
{
    const std::shared_ptr<bool> alive = mAlive;
    mOutbox.sendKept();  // only the receivers due; failures go to the root, which only traces
    if (*alive)
        scheduleKept();
}

void MessagePortDelegate::scheduleKept()
{
    const std::optional<DispatcherOutbox::Clock::time_point> due = mOutbox.nextTry();
    if (!due) {
        mRetryTimer->stop();
        return;
    }
    if (mRetryTimer->isActive() && mRetryDue <= *due)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - mOutbox.now());
    mRetryDue = *due;
    mRetryTimer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
}
