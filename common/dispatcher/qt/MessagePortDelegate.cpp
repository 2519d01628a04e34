#include "MessagePortDelegate.h"

#include "dispatcher/DispatcherRoot.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <optional>

MessagePortDelegate::MessagePortDelegate(DispatcherRoot& root, std::chrono::milliseconds sendTimeout)
    : mPort(root.getName(), std::chrono::milliseconds(0))
    , mDispatcherRoot(root)
    , mOutbox(mPort, sendTimeout,
              [&root](const std::string& rootName, const DispatcherReplyPort& replyPort, const DispatcherSendStatus& status) {
                  root.handleSendResult(rootName, replyPort, status);
              })
{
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
    // One datagram per wake-up: a message is dispatched to completion before the next is taken, and
    // the notifier fires again while more wait. (Taking more here would cost a system call that
    // finds nothing whenever a single command or answer arrives, the usual case.) A handler may end
    // this port (the root going away), so nothing of it is touched once that happened.
    const std::shared_ptr<bool> alive = mAlive;
    std::string wireText;
    DispatcherReplyPort replyPort;
    bool answerable = true;
    std::optional<uid_t> senderUser;
    if (!mPort.receive(wireText, replyPort, answerable, senderUser))
        return;
    mDispatcherRoot.receivedData(std::move(wireText), replyPort, answerable, senderUser);
    if (*alive)
        heardFrom(replyPort);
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
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - DispatcherOutbox::Clock::now());
    mRetryDue = *due;
    mRetryTimer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
}
