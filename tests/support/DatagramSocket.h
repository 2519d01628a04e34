#pragma once

#include "platform/UniqueFd.h"
#include "platform/UnixSocketAddress.h"

#include <sys/socket.h>

#include <string>
#include <string_view>

// Unix datagram sockets as any peer of our programs makes them, for tests and benchmarks.
namespace testing_support {

// A datagram socket bound at path (close-on-exec); holds nothing when it cannot be made or bound.
inline platform::UniqueFd bindDatagramSocket(const std::string& path)
{
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const platform::UnixSocketAddress address(path);
    if (!fd.valid() || !address.isValid() || bind(fd.get(), address.get(), address.length()) != 0)
        return platform::UniqueFd();
    return fd;
}

// Sends bytes as one datagram from the socket fd to the socket at path; true when all of it went.
inline bool sendDatagram(int fd, const std::string& path, std::string_view bytes)
{
    const platform::UnixSocketAddress address(path);
    return address.isValid()
        && sendto(fd, bytes.data(), bytes.size(), 0, address.get(), address.length()) == static_cast<ssize_t>(bytes.size());
}

// The same from a new unnamed socket, closed afterwards.
inline bool sendDatagram(const std::string& path, std::string_view bytes)
{
    const platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    return fd.valid() && sendDatagram(fd.get(), path, bytes);
}

}  // namespace testing_support
