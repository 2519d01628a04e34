#include "MessagePortDelegate.h"

#include "dispatcher/DispatcherRoot.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

MessagePortDelegate::MessagePortDelegate(DispatcherRoot& root, std::chrono::milliseconds sendTimeout,
                                         DispatcherOutbox::Now now)
    : mPort(root.getName(), std::chrono::milliseconds(0))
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
    mNotifier = new QSocketNotifier(mPort.descriptor(), QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &MessagePortDelegate::handlePortMessage);
}

MessagePortDelegate::~MessagePortDelegate()
{
    *mAlive = false;
    delete mNotifier;  // before the port closes its socket
    mNotifier = nullptr;
    mOutbox.close(kLastChance);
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

void MessagePortDelegate::handlePortMessage()
{
    takeWaiting();
    if (!mDispatchTimer->isActive())
        dispatchNext();
}

void MessagePortDelegate::takeWaiting()
{
    // A datagram that is not kept costs its system call and no more. Bounded, so that a flood
    // still leaves the event loop to the turns, timers and other sockets; the notifier fires again
    // while more wait.
    for (std::size_t taken = 0; taken < kMostTakenPerWakeUp && !mInbox.isFull(); ++taken) {
        DispatcherPort::Datagram datagram;
        if (!mPort.take(datagram))
            break;
        if (!mInbox.admit(datagram.senderUser, datagram.wireText.size() + datagram.sender.size()))
            continue;
        const bool answerable = DispatcherPort::checkSender(datagram.sender, datagram.senderUser);
        mInbox.push({ std::string(datagram.wireText), std::move(datagram.sender), answerable, datagram.senderUser });
    }
    mNotifier->setEnabled(!mInbox.isFull());
}

void MessagePortDelegate::dispatchNext()
{
    // A handler may end this port (the root going away), so nothing of it is touched once that
    // happened.
    std::optional<DispatcherInbox::Received> received = mInbox.next();
    if (!received)
        return;
    if (mNotifier && !mNotifier->isEnabled() && !mInbox.isFull())
        mNotifier->setEnabled(true);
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
