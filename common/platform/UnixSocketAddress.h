#pragma once

#include "UniqueFd.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

// The address of a Unix socket at a file-system path of any reasonable length.
//
// A path that fits into sun_path is used as it stands. A longer one is reached through a
// descriptor of its folder that the object holds open: the address is
// "/proc/<pid>/fd/<descriptor>/<file name>", which names the same file for this process and, while
// the object lives, for every peer allowed to read this process's descriptors (the same user, or
// root). A socket bound through such an address reports it as its own; receivers turn it back into
// the real path with peerPath(). A path starting with a zero byte is an abstract address, taken
// with its exact length. Plain POSIX; the object is not shared between threads.
namespace platform {

class UnixSocketAddress {
public:
    // The longest path that can be reached at all: its folder must be openable (PATH_MAX less the
    // final zero byte).
    static constexpr std::size_t kLongestPath = 4095;

    // The address of path. When it cannot be made, isValid() is false and error() says why: an
    // empty path, a path longer than kLongestPath, a folder that cannot be opened (missing, no
    // search right), or a file name too long for sun_path even behind a descriptor.
    explicit UnixSocketAddress(const std::string& path);
    UnixSocketAddress(UnixSocketAddress&& other) noexcept;
    UnixSocketAddress& operator=(UnixSocketAddress&& other) noexcept;
    UnixSocketAddress(const UnixSocketAddress&) = delete;

    // The address of the socket file at path itself, for sending to a peer that named its own
    // socket. The final name is not followed when it is a link; the file found must be a socket that
    // belongs to owner, else isValid() is false and error() says why. The address goes through a
    // descriptor of that very file ("/proc/self/fd/<n>"), so swapping the path for another file
    // afterwards changes nothing; a send to it reaches that socket or fails. Needs /proc.
    static UnixSocketAddress ofSocketOwnedBy(const std::string& path, uid_t owner);
    UnixSocketAddress& operator=(const UnixSocketAddress&) = delete;

    bool isValid() const { return mLength > 0; }
    const std::string& error() const { return mError; }
    // For bind, connect and sendto; valid while this object lives.
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&mAddress); }
    socklen_t length() const { return mLength; }

    // The path that a peer's address (from recvfrom or getpeername) names: empty for an unnamed
    // peer; an address made here for a long path is turned back into the socket's real path,
    // and is empty when that socket cannot be found or does not belong to the user of the process
    // that made the address; any other address is returned as it stands (an abstract one with its
    // zero byte).
    static std::string peerPath(const sockaddr_un& address, socklen_t length);

private:
    UnixSocketAddress() = default;
    // Points the address at "/proc/<pid>/fd/<descriptor><rest>" and keeps descriptor open; false
    // (descriptor closed) when that does not fit.
    bool useDescriptor(const std::string& pid, UniqueFd descriptor, const std::string& rest);

    sockaddr_un mAddress {};
    socklen_t mLength = 0;
    UniqueFd mFolder;  // the descriptor the address goes through: a folder, or the socket itself
    std::string mError;
};

// A message for a person when no socket can be reached at path because it is too long ("... at
// most 4095 bytes ..."); empty when the length is fine. Programs check their socket paths with it
// at start.
std::string socketPathLengthProblem(const std::string& path);

// True when the file at path is still the one with device and inode (a socket this process bound
// there and noted then).
bool isBoundSocketFile(const std::string& path, dev_t device, ino_t inode);
// Removes the file at path when it is still that one; whatever was put in its place meanwhile stays.
void removeBoundSocketFile(const std::string& path, dev_t device, ino_t inode);

}  // namespace platform
