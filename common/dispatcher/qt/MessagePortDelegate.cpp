#include "MessagePortDelegate.h"

#include "DispatcherRoot.h"

#include <QSocketNotifier>

MessagePortDelegate::MessagePortDelegate(DispatcherRoot& root, std::chrono::milliseconds sendTimeout)
    : mPort(root.getName(), sendTimeout)
    , mDispatcherRoot(root)
{
    if (!mPort.isRegistered())
        return;
    mNotifier = new QSocketNotifier(mPort.descriptor(), QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &MessagePortDelegate::handlePortMessage);
}

MessagePortDelegate::~MessagePortDelegate()
{
    delete mNotifier;  // before the port closes its socket
    mNotifier = nullptr;
}

DispatcherSendStatus MessagePortDelegate::send(const std::string& receiverRootName, const std::string& wireText,
                                               const DispatcherReplyPort& replyPort)
{
    return mPort.send(receiverRootName, wireText, replyPort);
}

void MessagePortDelegate::handlePortMessage()
{
    // One datagram per wake-up: a message is dispatched to completion before the next is taken, and
    // the notifier fires again while more wait.
    std::string wireText;
    DispatcherReplyPort replyPort;
    if (mPort.receive(wireText, replyPort))
        mDispatcherRoot.receivedData(std::move(wireText), replyPort);
}
