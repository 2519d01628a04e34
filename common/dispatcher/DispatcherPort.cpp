#include "DispatcherPort.h"

#include "DispatcherRoot.h"
#include "DispatcherUserSockets.h"
#include "Sha1.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PortNamespaces.h"
#include "platform/SystemLog.h"
#include "platform/UnixSocketAddress.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

const std::string DispatcherPort::kNoPath;
const std::string DispatcherPort::kConnectedElsewhere = "the receiver is connected to another socket";

namespace {

// Large enough for a burst of the largest messages; the system may cap it.
constexpr int kSocketBufferSize = 4 * 1024 * 1024;
// A socket that sends to one other user: room for several of the largest messages. Set with
// privileges when there are any, so that it holds whatever the system's largest setting.
constexpr int kUserSocketBufferSize = static_cast<int>(4 * DispatcherPort::kLargestMessage);
// How many looked-up names a port keeps.
constexpr std::size_t kMaximumFoundPaths = 64;

// Time-out and buffer of a socket that sends.
void prepareSendingSocket(int socket, std::chrono::milliseconds sendTimeout, int bufferSize)
{
    timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (setsockopt(socket, SOL_SOCKET, SO_SNDBUFFORCE, &bufferSize, sizeof bufferSize) != 0)
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
}

// The sender's user from a received datagram's control data; descriptors nobody asked for are closed.
std::optional<uid_t> takeControlData(msghdr& header)
{
    std::optional<uid_t> senderUser;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET)
            continue;
        if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials {};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            senderUser = credentials.uid;
        } else if (part->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t index = 0; index < count; ++index) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(part) + index * sizeof(int), sizeof descriptor);
                close(descriptor);
            }
        }
    }
    return senderUser;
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

DispatcherPort::DispatcherPort(const std::string& rootName, std::chrono::milliseconds sendTimeout, Now now)
{
    mUser = geteuid();
    mSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0) {
        ZVTrace("Can't open a port for %s (%s)", rootName.c_str(), strerror(errno));
        return;
    }
    mSendTimeout = sendTimeout;
    prepareSendingSocket(mSocket, sendTimeout, kSocketBufferSize);
    setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    mRegistered = registerName(rootName);
    mSeparateUsers = mRegistered && isServiceName(rootName);
    if (mSeparateUsers) {
        mUserSockets = std::make_unique<DispatcherUserSockets>(
            mPath, mUser, [timeout = mSendTimeout] { return openUserSocket(timeout); }, std::move(now));
    }
}

DispatcherPort::~DispatcherPort()
{
    if (mSocket >= 0)
        close(mSocket);
    mUserSockets.reset();
    if (!mRegistered)
        return;
    // Another process of the same name may have taken the name over meanwhile; its socket stays.
    platform::removeBoundSocketFile(mPath, mDevice, mInode);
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
    if (isServiceName(receiverRootName) && !mSeparateUsers) {
        if (std::optional<DispatcherSendStatus> status = sendToOwnServiceSocket(wireText))
            return *status;
    }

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
    if (status.result == DispatcherSendResult::Sent || status.result == DispatcherSendResult::TimedOut) {
        if (mFoundPaths.size() >= kMaximumFoundPaths)
            mFoundPaths.clear();
        mFoundPaths.emplace(receiverRootName, path);
    }
    return status;
}

std::optional<DispatcherSendStatus> DispatcherPort::sendToOwnServiceSocket(const std::string& wireText)
{
    // A socket that stopped working is looked for once more at once: the service may have started
    // again, and then this user's socket is found, or asked for, as at the first contact.
    for (int look = 0; look < 2; ++look) {
        if (mOwnServicePath.empty())
            mOwnServicePath = findOwnServiceSocket();
        if (mOwnServicePath.empty())
            return std::nullopt;
        const DispatcherSendStatus status = sendTo(mOwnServicePath, wireText);
        if (status.result == DispatcherSendResult::PeerGone || status.result == DispatcherSendResult::NoSuchPort) {
            mOwnServicePath.clear();  // the service has gone or made it anew
            continue;
        }
        // Its answers come from the registered socket or the one beside it: known by the service's name.
        if (mFoundPaths.find(DispatcherRoot::kServiceRootName) == mFoundPaths.end())
            mFoundPaths.emplace(DispatcherRoot::kServiceRootName, socketPath(DispatcherRoot::kServiceRootName, mUser));
        return status;
    }
    return std::nullopt;
}

std::string DispatcherPort::findOwnServiceSocket()
{
    std::string standing = standingUserServiceSocket(mUser);
    if (!standing.empty() || !mRegistered)
        return standing;
    // Asked for once per service: a service started again has a registered socket of its own.
    struct stat service {};
    const std::string registered = socketPath(DispatcherRoot::kServiceRootName, mUser);
    if (lstat(registered.c_str(), &service) != 0 || !S_ISSOCK(service.st_mode))
        return {};
    const auto asked = std::make_tuple(service.st_dev, service.st_ino, service.st_ctim.tv_sec, service.st_ctim.tv_nsec);
    if (mAskedService == asked)
        return {};
    mAskedService = asked;
    return awaitOwnServiceSocket(service.st_uid);
}

std::string DispatcherPort::awaitOwnServiceSocket(uid_t serviceOwner)
{
    // A service that runs as neither root nor this user makes no socket for this user.
    if (mOwnServiceSocketWait.count() <= 0 || (serviceOwner != 0 && serviceOwner != mUser))
        return {};
    // Only the service writes in its folder: each change there may be the socket coming.
    platform::FolderEvents changes({ platform::systemNamespaceFolder() }, IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
    if (changes.descriptor() < 0 || !platform::announceNamespaceFolder(std::filesystem::path(mPath).parent_path()))
        return {};
    const auto deadline = std::chrono::steady_clock::now() + mOwnServiceSocketWait;
    for (;;) {
        std::string path = standingUserServiceSocket(mUser);
        if (!path.empty() || !changes.waitUntil(deadline))
            return path.empty() ? standingUserServiceSocket(mUser) : path;
        changes.read();
    }
}

DispatcherSendStatus DispatcherPort::sendTo(const std::string& path, const std::string& wireText)
{
    const platform::UnixSocketAddress address(path);
    if (!address.isValid())
        return { DispatcherSendResult::NoSuchPort, {} };
    return sendTo(mSocket, address, wireText);
}

DispatcherSendStatus DispatcherPort::sendToReplyPort(const DispatcherReplyPort& replyPort, const std::string& wireText)
{
    const std::optional<uid_t> owner = platform::namespaceOwnerOfSocket(replyPort);
    if (!owner)
        return { DispatcherSendResult::PeerGone, replyPort + " is not a port in a namespace folder" };
    const platform::UnixSocketAddress address = platform::UnixSocketAddress::ofSocketOwnedBy(replyPort, *owner);
    if (!address.isValid())
        return { DispatcherSendResult::PeerGone, address.error() };
    if (!mUserSockets)
        return sendTo(mSocket, address, wireText);
    // The service's port: a user's own socket answers them, the registered one its own user; the
    // other one is where a peer connected to that one sends from, and the only socket whose
    // datagrams the system lets such a peer receive.
    int socket = mSocket;
    int connectedPeersSocket = mUserSockets->existingSocketOf(mUser);
    if (*owner != mUser) {
        const int users = mUserSockets->answeringSocketOf(*owner);
        socket = users >= 0 ? users : mSocket;
        connectedPeersSocket = users >= 0 ? mSocket : -1;
    }
    const DispatcherSendStatus status = sendTo(socket, address, wireText);
    if (status.result != DispatcherSendResult::Unsendable || status.error != kConnectedElsewhere || connectedPeersSocket < 0)
        return status;
    if (connectedPeersSocket == mSocket && !registeredSocketHasRoomForPeers(wireText.size()))
        return { DispatcherSendResult::TimedOut, {} };
    return sendTo(connectedPeersSocket, address, wireText);
}

bool DispatcherPort::registeredSocketHasRoomForPeers(std::size_t bytes) const
{
    // What the registered socket has sent and its receivers have not read yet, against its buffer.
    int unread = 0;
    int buffer = 0;
    socklen_t length = sizeof buffer;
    if (ioctl(mSocket, SIOCOUTQ, &unread) != 0 || getsockopt(mSocket, SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0)
        return false;
    return static_cast<std::size_t>(unread) + bytes <= static_cast<std::size_t>(buffer) / kConnectedPeersShare;
}

int DispatcherPort::openUserSocket(std::chrono::milliseconds sendTimeout)
{
    const int made = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (made < 0)
        return -1;
    prepareSendingSocket(made, sendTimeout, kUserSocketBufferSize);
    setsockopt(made, SOL_SOCKET, SO_RCVBUF, &kSocketBufferSize, sizeof kSocketBufferSize);
    return made;
}

int DispatcherPort::userSocket(uid_t user)
{
    const int made = mUserSockets ? mUserSockets->socketOf(user) : -1;
    return made >= 0 ? made : mSocket;
}

void DispatcherPort::watchUserSockets(std::function<void(int)> watch, std::function<void(int)> unwatch)
{
    if (mUserSockets)
        mUserSockets->watch(std::move(watch), std::move(unwatch));
}

void DispatcherPort::tellUserSocketsAccountsBy(DispatcherUserSockets::AccountTest hasAccountOrSession)
{
    if (mUserSockets)
        mUserSockets->tellAccountsBy(std::move(hasAccountOrSession));
}

int DispatcherPort::keepUserSocket(uid_t user)
{
    return mUserSockets ? mUserSockets->keep(user) : -1;
}

bool DispatcherPort::hasUserSocket(uid_t user) const
{
    return mUserSockets && mUserSockets->has(user);
}

std::optional<uid_t> DispatcherPort::userOfSocket(int descriptor) const
{
    return mUserSockets ? mUserSockets->userOfSocket(descriptor) : std::nullopt;
}

void DispatcherPort::sweepUserSockets()
{
    if (mUserSockets)
        mUserSockets->sweep();
}

bool DispatcherPort::hasRoomFor(const std::optional<uid_t>& user) const
{
    int socket = mSocket;
    if (user && mUserSockets && *user != mUser) {
        socket = mUserSockets->existingSocketOf(*user);
        if (socket < 0)
            return true;
    }
    // A datagram socket polls writable while at most a quarter of its send buffer is taken.
    pollfd watched { socket, POLLOUT, 0 };
    return socket >= 0 && poll(&watched, 1, 0) == 1 && (watched.revents & POLLOUT);
}

DispatcherSendStatus DispatcherPort::sendTo(int socket, const platform::UnixSocketAddress& address, const std::string& wireText)
{
    if (socket < 0)
        return { DispatcherSendResult::Unsendable, "no socket" };
    if (wireText.size() > kLargestMessage)  // no port would take it
        return { DispatcherSendResult::Unsendable, strerror(EMSGSIZE) };
    const int flags = MSG_NOSIGNAL | (sendWaits() ? 0 : MSG_DONTWAIT);
    for (;;) {
        const ssize_t sent = sendto(socket, wireText.data(), wireText.size(), flags, address.get(), address.length());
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
        case EPERM:
            // The receiving socket is connected to another one, which alone it takes datagrams from:
            // its process is there all the same.
            return { DispatcherSendResult::Unsendable, kConnectedElsewhere };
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
    Datagram datagram;
    if (!take(datagram))
        return false;
    wireText.assign(datagram.wireText);
    senderUser = datagram.senderUser;
    sender = std::move(datagram.sender);
    answerable = checkSender(sender, senderUser);
    return true;
}

bool DispatcherPort::take(Datagram& datagram)
{
    return take(datagram, mSocket);
}

bool DispatcherPort::take(Datagram& datagram, int socket)
{
    if (socket < 0)
        return false;
    if (!mReceiveBuffer) {
        mReceiveBufferSize = kLargestMessage;
        mReceiveBuffer.reset(new char[mReceiveBufferSize]);  // pages are taken only as datagrams fill them
    }
    sockaddr_un address {};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(ucred))];
    } control {};
    iovec buffer { mReceiveBuffer.get(), mReceiveBufferSize };
    msghdr header {};
    for (;;) {
        header.msg_name = &address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &buffer;
        header.msg_iovlen = 1;
        header.msg_control = control.bytes;
        header.msg_controllen = sizeof control.bytes;
        // MSG_TRUNC: the datagram's real size, so that one too large for the buffer is noticed.
        const ssize_t received = recvmsg(socket, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return false;
        datagram.senderUser = takeControlData(header);
        if (mUserSockets && datagram.senderUser)
            mUserSockets->heardFrom(*datagram.senderUser);
        if (static_cast<std::size_t>(received) <= mReceiveBufferSize) {
            datagram.wireText = std::string_view(mReceiveBuffer.get(), static_cast<std::size_t>(received));
            break;
        }
        ++mOversizeDropped;
        ZVTraceFromPeer(datagram.senderUser,
                        "Dropped a message of %zd bytes from user %s unread (larger than %zu; %zu dropped so far)", received,
                        datagram.senderUser ? std::to_string(*datagram.senderUser).c_str() : "unknown", mReceiveBufferSize,
                        mOversizeDropped);
    }
    datagram.sender = platform::UnixSocketAddress::peerPath(address, header.msg_namelen);
    return true;
}

bool DispatcherPort::checkSender(DispatcherReplyPort& sender, const std::optional<uid_t>& senderUser)
{
    if (!senderUser) {
        // Without its user nothing about the sender can be checked.
        sender.clear();
        return false;
    }
    if (sender.empty()) {
        // Answers go through the reply port only: by name they would reach whoever holds the name.
        return false;
    }
    const std::optional<uid_t> owner = platform::namespaceOwnerOfSocket(sender);
    if (!owner || (*senderUser != 0 && *owner != *senderUser)) {
        ZVTraceFromPeer(senderUser, "Refused the reply port %s of user %u (not in that user's namespace folder)",
                        platform::logQuote(sender).c_str(), static_cast<unsigned>(*senderUser));
        sender.clear();
        return false;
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

std::string DispatcherPort::userServiceSocketPath(uid_t user)
{
    return DispatcherUserSockets::pathOf(socketPath(DispatcherRoot::kServiceRootName, user), user);
}

std::string DispatcherPort::standingUserServiceSocket(uid_t user)
{
    std::string path = userServiceSocketPath(user);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != user
        || !isTrustedFolder(std::filesystem::path(path).parent_path()))
        return {};
    return path;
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

std::optional<uid_t> DispatcherPort::userOf(const DispatcherReplyPort& replyPort) const
{
    if (replyPort.empty())
        return std::nullopt;
    return platform::namespaceOwnerOfSocket(replyPort);
}

std::optional<std::string> DispatcherPort::rootNameAt(const DispatcherReplyPort& sender) const
{
    if (sender.empty())
        return std::nullopt;
    const std::string answerSuffix = DispatcherUserSockets::pathOf("", mUser);
    for (const auto& [rootName, path] : mFoundPaths) {
        const bool answerSocket = sender.size() == path.size() + answerSuffix.size() && sender.starts_with(path)
            && sender.ends_with(answerSuffix);
        if (sender == path || answerSocket)
            return rootName;
    }
    return std::nullopt;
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
