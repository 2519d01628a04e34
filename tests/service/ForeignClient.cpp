/*
 * Exchanges DispatcherMessage datagrams with the device service through one bound Unix socket. The
 * constructor prepares the folder, binds the socket and only then stores it in mSocket, so a
 * negative mSocket means that setup failed. Commands carry this client's root and object names as
 * the place to answer. Incoming datagrams are read only while a caller waits or drains, and are
 * appended to mReceived, which the counting and waiting methods search. Nothing is removed from
 * that log, so counts cover the client's whole life.
 */
#include "ForeignClient.h"

#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/SystemRoot.h"
#include "platform/UnixSocketAddress.h"
#include "tests/support/DatagramSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

ForeignClient::ForeignClient(const std::string& rootName, uid_t uid, std::string objectName)
    : mRootName(rootName), mObjectName(std::move(objectName)), mPath(DispatcherPort::socketPath(rootName, uid)), mUid(uid)
{
    const std::string folder = std::filesystem::path(mPath).parent_path().string();
    if (!platform::makeFolders(folder, 0700))
        return;
    struct stat status {};
    // Ownership changes only when the folder still belongs to this process's user; one that
    // already belongs to uid is left alone. lstat and lchown act on the path itself rather than on
    // the target of a symbolic link, and a group of -1 keeps the group.
    if (uid != geteuid() && lstat(folder.c_str(), &status) == 0 && status.st_uid == geteuid()
        && lchown(folder.c_str(), uid, static_cast<gid_t>(-1)) != 0)
        return;
    // bind fails when a file already stands at the path, such as a socket left by an earlier run.
    // Having nothing to remove is fine, so the result is ignored.
    unlink(mPath.c_str());
    platform::UniqueFd bound = testing_support::bindDatagramSocket(mPath);
    if (!bound.valid())
        return;
    if (uid != geteuid() && chown(mPath.c_str(), uid, static_cast<gid_t>(-1)) != 0) {
        // Closing a socket does not remove its file, and the destructor skips a client without
        // mSocket, so the file has to go here.
        unlink(mPath.c_str());
        return;
    }
    const int buffer = 8 * 1024 * 1024;
    // A datagram larger than the send buffer is refused outright. The result is not checked
    // because a smaller buffer still serves for ordinary messages.
    setsockopt(bound.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // From here the destructor owns both the descriptor and the socket file.
    mSocket = bound.release();
}

ForeignClient::~ForeignClient()
{
    if (mSocket < 0)
        return;
    close(mSocket);
    unlink(mPath.c_str());
}

void ForeignClient::send(const std::string& receiver, const std::string& command, const std::vector<std::string>& arguments)
{
    DispatcherMessage message(command, arguments, receiver, DispatcherRoot::kServiceRootName, mObjectName, mRootName);
    const std::string& text = message.serializedData();
    testing_support::sendDatagram(mSocket, DispatcherPort::socketPath(DispatcherRoot::kServiceRootName), text);
}

bool ForeignClient::sendWithoutWaiting(const std::string& receiver, const std::string& command,
                                       const std::vector<std::string>& arguments)
{
    return sendWithoutWaitingTo(DispatcherPort::socketPath(DispatcherRoot::kServiceRootName), receiver, command, arguments);
}

bool ForeignClient::sendTo(const std::string& path, const std::string& receiver, const std::string& command,
                           const std::vector<std::string>& arguments)
{
    DispatcherMessage message(command, arguments, receiver, DispatcherRoot::kServiceRootName, mObjectName, mRootName);
    return testing_support::sendDatagram(mSocket, path, message.serializedData());
}

bool ForeignClient::sendWithoutWaitingTo(const std::string& path, const std::string& receiver, const std::string& command,
                                         const std::vector<std::string>& arguments)
{
    DispatcherMessage message(command, arguments, receiver, DispatcherRoot::kServiceRootName, mObjectName, mRootName);
    const std::string& text = message.serializedData();
    const platform::UnixSocketAddress address(path);
    // A datagram goes whole or not at all, so a matching size means success. The size is cast to
    // signed so that a result of -1 compares as a plain mismatch.
    return address.isValid()
        && sendto(mSocket, text.data(), text.size(), MSG_DONTWAIT, address.get(), address.length())
        == static_cast<ssize_t>(text.size());
}

bool ForeignClient::sendAsOurProgramsDo(const std::string& receiver, const std::string& command,
                                        const std::vector<std::string>& arguments)
{
    // Looked up anew on each call and for mUid rather than the process's own uid, so the route
    // follows the user's socket as it appears or goes.
    const std::string own = DispatcherPort::standingUserServiceSocket(mUid);
    return sendWithoutWaitingTo(own.empty() ? DispatcherPort::socketPath(DispatcherRoot::kServiceRootName) : own, receiver,
                                command, arguments);
}

bool ForeignClient::registerForNotifications()
{
    return call("", "Command_RegisterNotificationObject", { mObjectName, mRootName },
                "Command_RegisterNotificationObject_Result").has_value();
}

std::optional<DispatcherMessage> ForeignClient::call(const std::string& receiver, const std::string& command,
                                                     const std::vector<std::string>& arguments,
                                                     const std::string& replyName, std::chrono::milliseconds timeout)
{
    // The deadline is set before sending, so time spent blocked in send() counts against the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    send(receiver, command, arguments);
    while (receiveOne(deadline)) {
        // Only the newest entry is checked, so replies already in the log are not matched. One
        // still queued in the socket would be, so call drain() first if that can happen.
        if (mReceived.back().getCommand() == replyName)
            return mReceived.back();
    }
    return std::nullopt;
}

bool ForeignClient::waitForCount(const std::string& command, size_t wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Messages already in the log count: if two have arrived and two are wanted, this returns true
    // without reading the socket.
    while (count(command) < wanted) {
        if (!receiveOne(deadline))
            return false;
    }
    return true;
}

size_t ForeignClient::count(const std::string& command) const
{
    return static_cast<size_t>(std::count_if(mReceived.begin(), mReceived.end(),
                                             [&](const DispatcherMessage& each) { return each.getCommand() == command; }));
}

size_t ForeignClient::drain()
{
    size_t count = 0;
    for (std::string text(64 * 1024, '\0'); mSocket >= 0;) {
        // An error other than an interruption, normally an empty queue, ends the drain. recv cuts
        // off whatever exceeds the 64 KiB buffer.
        const ssize_t size = recv(mSocket, text.data(), text.size(), MSG_DONTWAIT);
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return count;
        mReceived.emplace_back(text.substr(0, static_cast<size_t>(size)));
        ++count;
    }
    return count;
}

bool ForeignClient::receiveOne(std::chrono::steady_clock::time_point deadline)
{
    if (mSocket < 0)
        return false;
    for (;;) {
        // Worked out again on each pass so that interruptions do not stretch the wait. Fractions
        // are dropped: with 0.9 ms left the result is 0 and the call gives up, and a zero timeout
        // never looks at the socket.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched { mSocket, POLLIN, 0 };
        // Both a timeout and an interrupted poll go back to the deadline check, which alone
        // decides when to stop.
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::string text(64 * 1024, '\0');
        const ssize_t size = recv(mSocket, text.data(), text.size(), MSG_DONTWAIT);
        if (size < 0)
            continue;
        text.resize(static_cast<size_t>(size));
        mReceived.emplace_back(std::move(text));
        return true;
    }
}
