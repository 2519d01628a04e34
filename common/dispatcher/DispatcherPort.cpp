#include "DispatcherPort.h"

#include "DispatcherRoot.h"
#include "Sha1.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PortNamespaces.h"
#include "platform/SystemLog.h"
#include "platform/UnixSocketAddress.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>

const std::string DispatcherPort::kNoPath;

namespace {

// Large enough for any message the programs send (well beyond 64 KiB); the system may cap it.
constexpr int kSocketBufferSize = 4 * 1024 * 1024;
// How many looked-up names a port keeps.
constexpr std::size_t kMaximumFoundPaths = 64;

// The largest datagram a sender can make without special privileges: a datagram must fit into
// the sender's send buffer, which is at most twice the system's largest buffer setting.
std::size_t largestDatagram()
{
    std::size_t largestSetting = 0;
    std::ifstream("/proc/sys/net/core/wmem_max") >> largestSetting;
    constexpr std::size_t kCeiling = 256 * 1024 * 1024;
    return std::clamp<std::size_t>(2 * std::max<std::size_t>(largestSetting, kSocketBufferSize), 64 * 1024, kCeiling);
}

bool isServiceName(const std::string& rootName)
{
    return rootName == DispatcherRoot::kServiceRootName;
}

// True when folder belongs to root or to this user: only they can have put a port there, so no
// other user can stand in for the service (the ports folder is open to every user).
bool isTrustedFolder(const std::string& folder)
{
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_uid == 0 || status.st_uid == geteuid());
}

bool isSocket(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

DispatcherPort::DispatcherPort(const std::string& rootName, std::chrono::milliseconds sendTimeout)
{
    mSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0) {
        ZVTrace("Can't open a port for %s (%s)", rootName.c_str(), strerror(errno));
        return;
    }
    mSendWaits = sendTimeout.count() > 0;  // a zero SO_SNDTIMEO would mean waiting for ever
    timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
    setsockopt(mSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(mSocket, SOL_SOCKET, SO_SNDBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    mRegistered = registerName(rootName);
}

DispatcherPort::~DispatcherPort()
{
    if (mSocket >= 0)
        close(mSocket);
    if (!mRegistered)
        return;
    // Another process of the same name may have taken the name over meanwhile; its socket stays.
    struct stat status {};
    if (lstat(mPath.c_str(), &status) == 0 && status.st_dev == mDevice && status.st_ino == mInode)
        unlink(mPath.c_str());
}

bool DispatcherPort::registerName(const std::string& rootName)
{
    const bool system = isServiceName(rootName);
    std::string problem;
    std::string notice;
    const std::string namespaceFolder = system ? platform::prepareSystemNamespaceFolder(problem, notice)
                                               : platform::prepareUserNamespaceFolder(problem);
    if (!notice.empty())
        ZVTrace("Port %s: %s", rootName.c_str(), notice.c_str());
    if (namespaceFolder.empty()) {
        ZVTrace("Can't register port %s (%s)", rootName.c_str(), problem.c_str());
        return false;
    }
    mPath = namespaceFolder + "/" + sha1Hex(rootName);

    // Kept while the port lives: a long path's address goes through the folder descriptor it holds.
    mAddress.emplace(mPath);
    if (!mAddress->isValid()) {
        ZVTrace("Can't register port %s (%s)", rootName.c_str(), mAddress->error().c_str());
        return false;
    }
    if (unlink(mPath.c_str()) != 0 && errno != ENOENT)
        ZVTrace("couldn't remove port!");
    // Every datagram then carries its sender's user, against which its reply port is checked: on
    // before the name exists, since a datagram queued without it would read as another user's.
    int passCredentials = 1;
    if (setsockopt(mSocket, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0) {
        ZVTrace("Can't register port %s (%s)", rootName.c_str(), strerror(errno));
        return false;
    }
    if (bind(mSocket, mAddress->get(), mAddress->length()) != 0) {
        ZVTrace("Can't register port %s (%s)", rootName.c_str(), strerror(errno));
        // Off again: an unnamed socket that passes credentials takes an abstract name when it sends.
        passCredentials = 0;
        setsockopt(mSocket, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials);
        return false;
    }
    struct stat status {};
    if (chmod(mPath.c_str(), system ? 0666 : 0600) != 0 || lstat(mPath.c_str(), &status) != 0) {
        ZVTrace("Can't register port %s (%s)", rootName.c_str(), strerror(errno));
        unlink(mPath.c_str());
        return false;
    }
    mDevice = status.st_dev;
    mInode = status.st_ino;
    return true;
}

DispatcherSendStatus DispatcherPort::send(const std::string& receiverRootName, const std::string& wireText,
                                          const DispatcherReplyPort& replyPort)
{
    if (!replyPort.empty())
        return sendToReplyPort(replyPort, wireText);

    // The path found for a name is kept; when it stops working the name is looked up again.
    const auto known = mFoundPaths.find(receiverRootName);
    if (known != mFoundPaths.end()) {
        const DispatcherSendStatus status = sendTo(known->second, wireText);
        if (status.result != DispatcherSendResult::PeerGone)
            return status;
        mFoundPaths.erase(known);
    }
    const std::string path = lookup(receiverRootName);
    if (path.empty())
        return { DispatcherSendResult::NoSuchPort, {} };
    const DispatcherSendStatus status = sendTo(path, wireText);
    if (status.result == DispatcherSendResult::Sent) {
        if (mFoundPaths.size() >= kMaximumFoundPaths)
            mFoundPaths.clear();
        mFoundPaths.emplace(receiverRootName, path);
    }
    return status;
}

DispatcherSendStatus DispatcherPort::sendTo(const std::string& path, const std::string& wireText)
{
    const platform::UnixSocketAddress address(path);
    if (!address.isValid())
        return { DispatcherSendResult::NoSuchPort, {} };
    return sendTo(address, wireText);
}

DispatcherSendStatus DispatcherPort::sendToReplyPort(const DispatcherReplyPort& replyPort, const std::string& wireText)
{
    const std::optional<uid_t> owner = platform::namespaceOwnerOfSocket(replyPort);
    if (!owner)
        return { DispatcherSendResult::PeerGone, replyPort + " is not a port in a namespace folder" };
    const platform::UnixSocketAddress address = platform::UnixSocketAddress::ofSocketOwnedBy(replyPort, *owner);
    if (!address.isValid())
        return { DispatcherSendResult::PeerGone, address.error() };
    return sendTo(address, wireText);
}

DispatcherSendStatus DispatcherPort::sendTo(const platform::UnixSocketAddress& address, const std::string& wireText)
{
    if (mSocket < 0)
        return { DispatcherSendResult::Unsendable, "no socket" };
    for (;;) {
        const ssize_t sent = sendto(mSocket, wireText.data(), wireText.size(), MSG_NOSIGNAL | (mSendWaits ? 0 : MSG_DONTWAIT),
                                    address.get(), address.length());
        if (sent >= 0)
            return {};
        const int error = errno;
        switch (error) {
        case EINTR:
            continue;
        case EAGAIN:
            return { DispatcherSendResult::TimedOut, {} };
        case EMSGSIZE:
        case ENOBUFS:
        case ENOMEM:
            return { DispatcherSendResult::Unsendable, strerror(error) };
        default:
            return { DispatcherSendResult::PeerGone, strerror(error) };
        }
    }
}

bool DispatcherPort::receive(std::string& wireText, DispatcherReplyPort& sender)
{
    bool answerable = true;
    return receive(wireText, sender, answerable);
}

bool DispatcherPort::receive(std::string& wireText, DispatcherReplyPort& sender, bool& answerable)
{
    std::optional<uid_t> senderUser;
    return receive(wireText, sender, answerable, senderUser);
}

bool DispatcherPort::receive(std::string& wireText, DispatcherReplyPort& sender, bool& answerable,
                             std::optional<uid_t>& senderUser)
{
    if (mSocket < 0)
        return false;
    if (!mReceiveBuffer) {
        mReceiveBufferSize = largestDatagram();
        mReceiveBuffer.reset(new char[mReceiveBufferSize]);  // pages are taken only as datagrams fill them
    }
    sockaddr_un address {};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(ucred))];
    } control {};
    iovec buffer { mReceiveBuffer.get(), mReceiveBufferSize };
    msghdr header {};
    ssize_t received;
    for (;;) {
        header.msg_name = &address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &buffer;
        header.msg_iovlen = 1;
        header.msg_control = control.bytes;
        header.msg_controllen = sizeof control.bytes;
        // MSG_TRUNC: the datagram's real size, so that one too large for the buffer is noticed.
        received = recvmsg(mSocket, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return false;
        if (static_cast<std::size_t>(received) <= mReceiveBufferSize)
            break;
        ZVTraceFromPeer(std::nullopt, "Dropped a message of %zd bytes (larger than %zu)", received, mReceiveBufferSize);
    }
    wireText.assign(mReceiveBuffer.get(), static_cast<std::size_t>(received));

    senderUser.reset();
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET)
            continue;
        if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials {};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            senderUser = credentials.uid;
        } else if (part->cmsg_type == SCM_RIGHTS) {  // descriptors nobody asked for
            const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t index = 0; index < count; ++index) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(part) + index * sizeof(int), sizeof descriptor);
                close(descriptor);
            }
        }
    }

    sender = platform::UnixSocketAddress::peerPath(address, header.msg_namelen);
    answerable = true;
    if (!senderUser) {
        // Without its user nothing about the sender can be checked.
        sender.clear();
        answerable = false;
        return true;
    }
    if (sender.empty()) {
        // Answers go through the reply port only: by name they would reach whoever holds the name.
        answerable = false;
        return true;
    }
    const std::optional<uid_t> owner = platform::namespaceOwnerOfSocket(sender);
    if (!owner || (*senderUser != 0 && *owner != *senderUser)) {
        ZVTraceFromPeer(senderUser, "Refused the reply port %s of user %u (not in that user's namespace folder)",
                        platform::logQuote(sender).c_str(), static_cast<unsigned>(*senderUser));
        sender.clear();
        answerable = false;
    }
    return true;
}

std::string DispatcherPort::socketPath(const std::string& rootName, uid_t uid)
{
    const std::string folder = isServiceName(rootName) ? platform::systemNamespaceFolder() : platform::userNamespaceFolder(uid);
    return folder + "/" + sha1Hex(rootName);
}

std::string DispatcherPort::socketPath(const std::string& rootName)
{
    return socketPath(rootName, geteuid());
}

std::string DispatcherPort::lookup(const std::string& rootName)
{
    const std::string hash = sha1Hex(rootName);
    for (const std::string& folder : { platform::userNamespaceFolder(geteuid()), platform::systemNamespaceFolder() }) {
        std::string path = folder + "/" + hash;
        if (isSocket(path) && isTrustedFolder(folder))
            return path;
    }
    return {};
}

std::string DispatcherPort::sha1Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : sha1(bytes)) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}
