/*
 * Carries dispatcher texts over the service's socket on the Qt event loop and keeps those that a
 * full peer queue refuses. send() tries the port at once and falls back to mKept, which sendKept()
 * works off when the retry timer fires or after a round of receiving. While a peer has an entry in
 * mKept, new texts to it join that queue instead of going out directly.
 */
#include "ServicePortTransport.h"

#include "DispatcherRoot.h"

#include "SystemLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

namespace service {

// A full peer queue keeps a send waiting at most this long before the text is kept for later.
constexpr std::chrono::milliseconds kSendWait { 1 };

ServicePortTransport::ServicePortTransport(DispatcherRoot& root) : mPort(root.getName(), kSendWait), mRoot(root)
{
    // Made before the registration check because send() uses the timer without a null check; the
    // notifier exists only for a registered port.
    mRetryTimer = new QTimer(this);
    mRetryTimer->setInterval(2);
    connect(mRetryTimer, &QTimer::timeout, this, &ServicePortTransport::sendKept);
    if (!mPort.isRegistered())
        return;
    mNotifier = new QSocketNotifier(mPort.descriptor(), QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &ServicePortTransport::receiveWaiting);
}

ServicePortTransport::~ServicePortTransport()
{
    delete mNotifier;  // before the port closes its socket
    mNotifier = nullptr;
}

DispatcherSendStatus ServicePortTransport::send(const std::string& receiverRootName, const std::string& wireText,
                                                const DispatcherReplyPort& replyPort)
{
    // A given reply port wins over the lookup by root name. The resulting path is also the key
    // under which texts are kept.
    const std::string path = replyPort.empty() ? DispatcherPort::lookup(receiverRootName) : replyPort;
    if (path.empty())
        return { DispatcherSendResult::NoSuchPort, {} };
    if (mPort.descriptor() < 0)
        return { DispatcherSendResult::Unsendable, "no socket" };
    auto kept = mKept.find(path);
    // Only a peer with nothing kept is tried directly, as a text sent past a waiting queue would
    // overtake the older ones.
    if (kept == mKept.end()) {
        const DispatcherSendStatus status = mPort.send(receiverRootName, wireText, path);
        // A time-out alone leads to keeping the text; any other result goes straight back to the
        // caller.
        if (status.result != DispatcherSendResult::TimedOut)
            return status;
        kept = mKept.emplace(path, Pending { receiverRootName, {} }).first;
    }
    if (kept->second.texts.size() >= kMaximumKept)
        return { DispatcherSendResult::Unsendable, "too many messages waiting for this peer" };
    kept->second.texts.push_back(wireText);
    if (!mRetryTimer->isActive())
        mRetryTimer->start();
    return {};
}

void ServicePortTransport::sendKept()
{
    for (auto peer = mKept.begin(); peer != mKept.end();) {
        Pending& pending = peer->second;
        bool gone = false;
        std::string error;
        // Texts go out oldest first. A time-out leaves the front text in place for the next round
        // and moves on to the next peer, so one full queue does not hold up the others.
        while (!pending.texts.empty()) {
            const DispatcherSendStatus status = mPort.send(pending.rootName, pending.texts.front(), peer->first);
            if (status.result == DispatcherSendResult::TimedOut)
                break;
            if (status.result == DispatcherSendResult::PeerGone || status.result == DispatcherSendResult::NoSuchPort) {
                gone = true;
                error = status.error.empty() ? "no such port" : status.error;
                break;
            }
            // Sent, or a text that can never be sent: either way it leaves the queue.
            pending.texts.pop_front();
        }
        if (gone) {
            platform::systemLog("dropped " + std::to_string(pending.texts.size()) + " messages to " + pending.rootName + " (" + error + ")");
            // Copied because pending refers into the entry that erase() destroys.
            const std::string rootName = pending.rootName;
            peer = mKept.erase(peer);
            mRoot.deregisterClient(rootName);
        } else if (pending.texts.empty()) {
            peer = mKept.erase(peer);
        } else {
            ++peer;
        }
    }
    if (mKept.empty())
        mRetryTimer->stop();
}

void ServicePortTransport::receiveWaiting()
{
    // Everything waiting is read at once, so that senders blocked on the service's queue go on.
    std::string wireText;
    DispatcherReplyPort replyPort;
    // At most 256 texts a call, so a steady stream cannot hold the event loop; what is left keeps
    // the socket readable and the notifier fires again.
    for (int taken = 0; taken < 256 && mPort.receive(wireText, replyPort); ++taken)
        mRoot.receivedData(std::move(wireText), replyPort);
    sendKept();
}

}  // namespace service
