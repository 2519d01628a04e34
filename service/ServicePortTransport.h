#pragma once

#include "DispatcherPort.h"
#include "DispatcherTransport.h"

#include <QObject>

#include <deque>
#include <map>
#include <string>

class DispatcherRoot;
class QSocketNotifier;
class QTimer;

namespace service {

// The service root's named port, with sends that never block the service.
//
// A client may send a burst of commands (a device list of 64 drives asks several questions of
// each at once) while its own queue is full of the service's answers. A service that waited for
// that client's queue would stop reading its own, and both would wait for each other. This port
// sends without waiting: an answer that does not fit into a peer's queue is kept, in order per
// peer, and sent again a moment later, while the service goes on reading. A peer whose socket has
// gone loses its kept answers and, when it was a notification client, its registration.
class ServicePortTransport : public QObject, public DispatcherTransport {
    Q_OBJECT
public:
    // Registers the port under the root's name (see DispatcherPort); received texts go to the
    // root's receivedData on the Qt event loop.
    explicit ServicePortTransport(DispatcherRoot& root);
    ~ServicePortTransport() override;

    bool hasPort() const override { return mPort.isRegistered(); }
    // Sent, kept for a later attempt (reported as sent), or refused (no such port, too many kept).
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override;

    // Most texts kept for one peer; beyond, new texts to it are dropped.
    static constexpr size_t kMaximumKept = 8192;

private:
    struct Pending {
        std::string rootName;  // the root name the texts are addressed to
        std::deque<std::string> texts;
    };

    void receiveWaiting();
    void sendKept();

    DispatcherPort mPort;
    DispatcherRoot& mRoot;
    QSocketNotifier* mNotifier = nullptr;
    QTimer* mRetryTimer = nullptr;
    std::map<std::string, Pending> mKept;  // by the peer's socket path
};

}  // namespace service
