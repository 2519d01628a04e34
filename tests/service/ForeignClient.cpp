#include "ForeignClient.h"

#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/SystemRoot.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

bool addressOf(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

ForeignClient::ForeignClient(const std::string& rootName, uid_t uid, std::string objectName)
    : mRootName(rootName), mObjectName(std::move(objectName)), mPath(DispatcherPort::socketPath(rootName, uid))
{
    const std::string folder = std::filesystem::path(mPath).parent_path().string();
    sockaddr_un address {};
    if (!platform::makeFolders(folder, 0700) || !addressOf(mPath, address))
        return;
    mSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(mPath.c_str());
    if (mSocket >= 0
        && (bind(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || (uid != geteuid() && chown(mPath.c_str(), uid, static_cast<gid_t>(-1)) != 0))) {
        close(mSocket);
        unlink(mPath.c_str());
        mSocket = -1;
    }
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
    sockaddr_un address {};
    if (addressOf(DispatcherPort::socketPath(DispatcherRoot::kServiceRootName), address))
        sendto(mSocket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool ForeignClient::registerForNotifications()
{
    return call("", "Command_RegisterNotificationObject", { mObjectName, mRootName },
                "Command_RegisterNotificationObject_Result").has_value();
}

std::optional<DispatcherMessage> ForeignClient::call(const std::string& receiver, const std::string& command,
                                                     const std::vector<std::string>& arguments,
                                                     const std::string& replyName)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    send(receiver, command, arguments);
    while (receiveOne(deadline)) {
        if (mReceived.back().getCommand() == replyName)
            return mReceived.back();
    }
    return std::nullopt;
}

bool ForeignClient::waitForCount(const std::string& command, size_t wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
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

bool ForeignClient::receiveOne(std::chrono::steady_clock::time_point deadline)
{
    if (mSocket < 0)
        return false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched { mSocket, POLLIN, 0 };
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
