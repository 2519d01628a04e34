#pragma once

#include "DispatcherPort.h"
#include "DispatcherTransport.h"

#include <QObject>

#include <chrono>

class DispatcherRoot;
class QSocketNotifier;

// The Qt side of a root's named port: registers the port under the root's name and hands each
// received datagram, on the event loop of the thread that created it, to the root's receivedData
// with the sender's address as reply port. One datagram is dispatched to completion before the
// next is taken. Needs a QCoreApplication.
class MessagePortDelegate : public QObject, public DispatcherTransport {
    Q_OBJECT
public:
    explicit MessagePortDelegate(DispatcherRoot& root,
                                 std::chrono::milliseconds sendTimeout = DispatcherPort::kDefaultSendTimeout);
    ~MessagePortDelegate() override;

    bool hasPort() const override { return mPort.isRegistered(); }
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override;

    const DispatcherPort& port() const { return mPort; }

private:
    void handlePortMessage();

    DispatcherPort mPort;
    DispatcherRoot& mDispatcherRoot;
    QSocketNotifier* mNotifier = nullptr;
};
