#include "ServicePortTransport.h"

#include "DispatcherRoot.h"

#include "SystemLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace service {

namespace {

bool makeAddress(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    address = {};
    address.sun_family = AF_UNIX;
    const bool abstract = !path.empty() && path[0] == '\0';
    if (path.empty() || path.size() + (abstract ? 0 : 1) > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
    return true;
}

}  // namespace

ServicePortTransport::ServicePortTransport(DispatcherRoot& root) : mPort(root.getName()), mRoot(root)
{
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

int ServicePortTransport::trySend(const std::string& path, const std::string& wireText, std::string& error)
{
    sockaddr_un address {};
    socklen_t length = 0;
    if (!makeAddress(path, address, length)) {
        error = "invalid address";
        return -1;
    }
    for (;;) {
        const ssize_t sent = sendto(mPort.descriptor(), wireText.data(), wireText.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&address), length);
        if (sent >= 0)
            return 1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return 0;
        error = strerror(errno);
        return -1;
    }
}

DispatcherSendStatus ServicePortTransport::send(const std::string& receiverRootName, const std::string& wireText,
                                                const DispatcherReplyPort& replyPort)
{
    const std::string path = replyPort.empty() ? DispatcherPort::lookup(receiverRootName) : replyPort;
    if (path.empty())
        return { DispatcherSendResult::NoSuchPort, {} };
    if (mPort.descriptor() < 0)
        return { DispatcherSendResult::Unsendable, "no socket" };
    auto kept = mKept.find(path);
    if (kept == mKept.end()) {
        std::string error;
        const int result = trySend(path, wireText, error);
        if (result > 0)
            return {};
        if (result < 0)
            return { error == "invalid address" ? DispatcherSendResult::NoSuchPort : DispatcherSendResult::PeerGone, error };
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
        while (!pending.texts.empty()) {
            const int result = trySend(peer->first, pending.texts.front(), error);
            if (result == 0)
                break;
            if (result < 0) {
                gone = true;
                break;
            }
            pending.texts.pop_front();
        }
        if (gone) {
            platform::systemLog("dropped " + std::to_string(pending.texts.size()) + " messages to " + pending.rootName + " (" + error + ")");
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
    for (int taken = 0; taken < 256 && mPort.receive(wireText, replyPort); ++taken)
        mRoot.receivedData(std::move(wireText), replyPort);
    sendKept();
}

}  // namespace service
