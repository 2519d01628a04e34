/*
 * Fills a socket address for a path, going through a /proc descriptor link when the path does not
 * fit, and turns such an address back into the real path for a receiver. The constructor and
 * ofSocketOwnedBy both use useDescriptor, which keeps the open descriptor beside the address so
 * that the link stays usable. mLength carries validity: it stays 0 when making the address fails,
 * and mError then holds the reason. The functions at the end recognise a bound socket file by
 * device and inode.
 */
#include "UnixSocketAddress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// The header writes the number out; a platform with another PATH_MAX stops the build here.
static_assert(UnixSocketAddress::kLongestPath == PATH_MAX - 1);

constexpr std::size_t kPathOffset = offsetof(sockaddr_un, sun_path);

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "/proc/<pid>/fd/<n>/<name>" split into the descriptor's link and the name; false for any other.
bool splitDescriptorAddress(const std::string& address, std::string& pid, std::string& link, std::string& name)
{
    static const std::string kProc = "/proc/";
    static const std::string kFd = "/fd/";
    if (address.compare(0, kProc.size(), kProc) != 0)
        return false;
    const auto fd = address.find(kFd, kProc.size());
    if (fd == std::string::npos)
        return false;
    const auto slash = address.find('/', fd + kFd.size());
    // "/proc/12/fd/7/log" gives pid "12", link "/proc/12/fd/7" and name "log". A further slash
    // after the name's start means an ordinary path below that folder, which is left alone.
    if (slash == std::string::npos || address.find('/', slash + 1) != std::string::npos)
        return false;
    pid = address.substr(kProc.size(), fd - kProc.size());
    name = address.substr(slash + 1);
    if (!allDigits(pid) || !allDigits(address.substr(fd + kFd.size(), slash - fd - kFd.size())) || name.empty())
        return false;
    link = address.substr(0, slash);
    return true;
}

// The real path behind a descriptor address, or empty. The socket must belong to the user of the
// process whose descriptor the address goes through: that process cannot point its descriptor at
// another user's folder and so steer datagrams to that user's sockets.
std::string resolveDescriptorAddress(const std::string& pid, const std::string& link, const std::string& name)
{
    char folder[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), folder, sizeof folder);
    // readlink adds no zero byte and cuts silently, so a completely filled buffer counts as cut. A
    // link to something without a path, such as a pipe, does not start with a slash.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof folder || folder[0] != '/')
        return {};
    std::string path(folder, static_cast<std::size_t>(length));
    path += (path == "/" ? "" : "/") + name;
    struct stat process {};
    struct stat socketFile {};
    // lstat keeps a symbolic link under this name from passing as the socket it points to.
    if (stat(("/proc/" + pid).c_str(), &process) != 0 || lstat(path.c_str(), &socketFile) != 0
        || !S_ISSOCK(socketFile.st_mode) || socketFile.st_uid != process.st_uid)
        return {};
    return path;
}

}  // namespace

UnixSocketAddress::UnixSocketAddress(const std::string& path)
{
    mAddress.sun_family = AF_UNIX;
    const bool abstract = !path.empty() && path[0] == '\0';
    if (path.empty()) {
        mError = "no socket path";
        return;
    }
    if (abstract || path.size() < sizeof mAddress.sun_path) {
        // An abstract name may fill sun_path completely, while a file path needs one byte left for
        // its final zero. On Linux, with 108 bytes, a path of 107 still fits and one of 108 goes
        // through its folder.
        if (path.size() > sizeof mAddress.sun_path) {
            mError = "abstract socket name too long";
            return;
        }
        std::memcpy(mAddress.sun_path, path.data(), path.size());
        // The final zero byte counts for a file path but not for an abstract name, whose length is
        // exact. The byte itself comes from mAddress being zero-filled.
        mLength = static_cast<socklen_t>(kPathOffset + path.size() + (abstract ? 0 : 1));
        return;
    }
    if (const std::string problem = socketPathLengthProblem(path); !problem.empty()) {
        mError = problem;
        return;
    }
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        mError = "socket path " + path + " is too long and names no file in a folder";
        return;
    }
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    UniqueFd folderFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        mError = "cannot open the socket's folder " + folder + " (" + std::strerror(errno) + ")";
        return;
    }
    // The process id is written out because "self" would mean the receiver's own process when a
    // peer resolves the address. substr(slash) keeps the slash, so "/name" follows the descriptor
    // number directly.
    if (!useDescriptor(std::to_string(getpid()), std::move(folderFd), path.substr(slash)))
        mError = "socket file name " + path.substr(slash + 1) + " is too long";
}

UnixSocketAddress UnixSocketAddress::ofSocketOwnedBy(const std::string& path, uid_t owner)
{
    UnixSocketAddress address;
    address.mAddress.sun_family = AF_UNIX;
    if (const std::string problem = socketPathLengthProblem(path); !problem.empty()) {
        address.mError = problem;
        return address;
    }
    // O_PATH opens a socket file (and, with O_NOFOLLOW, a link itself) without touching its peer.
    UniqueFd socketFile(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!socketFile.valid()) {
        address.mError = std::strerror(errno);
        return address;
    }
    struct stat status {};
    // The checks look at the opened descriptor, not at the path again, so they hold for the very
    // file the address will reach.
    if (fstat(socketFile.get(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != owner) {
        address.mError = path + " is not a socket of user " + std::to_string(owner);
        return address;
    }
    // Only this process sends to the address, so "self" will do, and nothing follows the number
    // because the descriptor is the socket itself.
    if (!address.useDescriptor("self", std::move(socketFile), {}))
        address.mError = "no room for a descriptor address";
    return address;
}

bool UnixSocketAddress::useDescriptor(const std::string& pid, UniqueFd descriptor, const std::string& rest)
{
    const std::string usable = "/proc/" + pid + "/fd/" + std::to_string(descriptor.get()) + rest;
    // Equal size is refused too, as the final zero byte needs its place.
    if (usable.size() >= sizeof mAddress.sun_path)
        return false;
    std::memcpy(mAddress.sun_path, usable.data(), usable.size());
    mLength = static_cast<socklen_t>(kPathOffset + usable.size() + 1);
    mFolder = std::move(descriptor);
    return true;
}

UnixSocketAddress::UnixSocketAddress(UnixSocketAddress&& other) noexcept
    : mAddress(other.mAddress)
    , mLength(std::exchange(other.mLength, 0))
    , mFolder(std::move(other.mFolder))
    , mError(std::move(other.mError))
{
}

UnixSocketAddress& UnixSocketAddress::operator=(UnixSocketAddress&& other) noexcept
{
    if (this != &other) {
        mAddress = other.mAddress;
        // A length of 0 makes the moved-from object invalid, since its descriptor now belongs to
        // this one.
        mLength = std::exchange(other.mLength, 0);
        mFolder = std::move(other.mFolder);
        mError = std::move(other.mError);
    }
    return *this;
}

std::string UnixSocketAddress::peerPath(const sockaddr_un& address, socklen_t length)
{
    // An unnamed peer's address ends before sun_path, which must not be read then.
    if (length <= static_cast<socklen_t>(kPathOffset) || address.sun_family != AF_UNIX)
        return {};
    std::size_t pathLength = std::min<std::size_t>(length - kPathOffset, sizeof address.sun_path);
    // A file path ends at its first zero byte, if there is one within the length; an abstract name
    // keeps all its bytes, zeros included.
    if (address.sun_path[0] != '\0')
        pathLength = strnlen(address.sun_path, pathLength);
    std::string path(address.sun_path, pathLength);
    std::string pid, link, name;
    if (splitDescriptorAddress(path, pid, link, name))
        return resolveDescriptorAddress(pid, link, name);
    return path;
}

std::string socketPathLengthProblem(const std::string& path)
{
    if (path.size() <= UnixSocketAddress::kLongestPath)
        return {};
    return "the socket path " + path.substr(0, 60) + "... is " + std::to_string(path.size())
        + " bytes long; socket paths can be at most " + std::to_string(UnixSocketAddress::kLongestPath)
        + " bytes";
}

bool isBoundSocketFile(const std::string& path, dev_t device, ino_t inode)
{
    struct stat status {};
    // lstat compares a link by its own inode, so a link put at path does not match even when it
    // leads to the old socket.
    return !path.empty() && lstat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

void removeBoundSocketFile(const std::string& path, dev_t device, ino_t inode)
{
    if (isBoundSocketFile(path, device, inode))
        unlink(path.c_str());
}

}  // namespace platform
