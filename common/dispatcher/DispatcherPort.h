#pragma once

#include "DispatcherOutboxPort.h"
#include "DispatcherTransport.h"
#include "platform/UnixSocketAddress.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// A root's named port: one Unix datagram socket, each datagram exactly one wire text.
//
// The socket of a root name lives at <namespace folder>/<lowercase hex SHA-1 of the name's UTF-8
// bytes>, where the namespace folder is the service's ("system") for the service root's name and
// the user's own for every other name (platform/PortNamespaces.h), so two users running the same
// program never take each other's name. A name is looked up in the caller's own namespace, then in
// "system". Users' namespace folders are 0700 and their sockets 0600; the "system" socket is 0666.
// A sender's reply port is its own socket's path. Paths too long for a socket address are reached
// through a folder descriptor (platform::UnixSocketAddress).
//
// Reply ports are checked, since a sender names its own: a port takes each datagram with its
// sender's user (SO_PASSCRED; the sender's real uid) and accepts the sender's socket as reply port
// only in a namespace folder of that user (a folder that belongs to it), or in "system" for the
// user who owns that folder (root, unless the service runs as a user); a sender of uid 0 may name
// a socket in any namespace folder. A sender without a socket of its own is not answered at all.
// A reply port is sent to only when it is a socket (not a link) that belongs to the owner of its
// namespace folder, through a descriptor of that very file, so that swapping it for a link or
// another socket after sending reaches nobody else.
//
// The service's port answers each other user from a socket of that user's alone, bound beside
// its registered one ("<path>-<uid>", 0600): a datagram stays charged to its sending socket until
// the receiver reads it, so a user whose sockets never read fills only their own socket's send
// buffer, and everyone else's answers still go. Its own user's are sent from the registered socket.
//
// No port sends or takes a datagram larger than kLargestMessage.
//
// Plain POSIX; the Qt event loop watches descriptor() (see MessagePortDelegate).
class DispatcherPort : public DispatcherOutboxPort {
public:
    static constexpr std::chrono::milliseconds kDefaultSendTimeout { 10000 };
    static constexpr std::chrono::milliseconds kServiceRoomWait { 20 };
    // The largest datagram a port sends or takes. The largest messages of the programs (two root
    // names, executable paths of up to 4 KiB each, with a translation of 1 KiB, or a drive's lists)
    // stay below 16 KiB; the rest is room.
    static constexpr std::size_t kLargestMessage = 256 * 1024;

    // Opens the socket and registers it under rootName, taking the name over from any socket left
    // there (a stale one, or an earlier process of the same name). When registering fails
    // (isRegistered() false) the port can still send, without a reply port. A send waits at most
    // sendTimeout for a full receiver queue; with a zero sendTimeout it does not wait at all.
    // A port that does not wait (zero sendTimeout) still waits up to serviceRoomWait for room in the
    // service's queue when it sends to the service by name: every user's senders share that small
    // queue, and a sender that only tries again later rarely finds room while others wait in it. The
    // service never waits for a client, so this wait closes no circle; it is short, so a stalled
    // service costs a client little.
    explicit DispatcherPort(const std::string& rootName,
                            std::chrono::milliseconds sendTimeout = kDefaultSendTimeout,
                            std::chrono::milliseconds serviceRoomWait = kServiceRoomWait);
    // Closes the socket and removes its file when the name still belongs to this port.
    ~DispatcherPort() override;
    DispatcherPort(const DispatcherPort&) = delete;
    DispatcherPort& operator=(const DispatcherPort&) = delete;

    bool isRegistered() const { return mRegistered; }
    // The socket to watch for reading; -1 when none could be opened.
    int descriptor() const { return mSocket; }
    // This port's socket path (its reply port); empty when not registered.
    const std::string& path() const { return mRegistered ? mPath : kNoPath; }

    // Sends wireText as one datagram to replyPort when not empty (PeerGone when it fails the reply
    // port check above), else to the port registered under receiverRootName (looked up with
    // lookup()). Never sends part of a text.
    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override;

    // Takes the next waiting datagram without blocking, with one system call: false when none
    // waits. sender is the sending socket's path, empty when it has none. A datagram larger than
    // kLargestMessage is dropped unread with a trace line that counts them, never cut short.
    // The reply port check: a refused sender's socket is traced and sender left empty. answerable
    // is false when nothing may go back to the sender: its socket was refused, or it has none.
    // senderUser: the sending process's user, none when the system did not say.
    bool receive(std::string& wireText, DispatcherReplyPort& sender, bool& answerable,
                 std::optional<uid_t>& senderUser);

    // A datagram as taken off the socket: its text stays in the port's buffer until the next take
    // or receive; its sender is not checked yet.
    struct Datagram {
        std::string_view wireText;
        DispatcherReplyPort sender;
        std::optional<uid_t> senderUser;
    };
    // receive() in two steps, so that a datagram that will not be kept costs no more than its
    // system call: take() gets the next waiting datagram as receive() does (false when none
    // waits); checkSender() makes the reply port check on its sender, clearing a refused one,
    // and answers whether anything may go back to it.
    bool take(Datagram& datagram);
    static bool checkSender(DispatcherReplyPort& sender, const std::optional<uid_t>& senderUser);
    bool receive(std::string& wireText, DispatcherReplyPort& sender, bool& answerable);
    bool receive(std::string& wireText, DispatcherReplyPort& sender);

    // The socket path of rootName in the namespace folder of user uid ("system" for the service name).
    static std::string socketPath(const std::string& rootName, uid_t uid);
    // The socket path of rootName for this process (effective user).
    static std::string socketPath(const std::string& rootName);
    // The path of a live-looking socket registered under rootName: this user's namespace first,
    // then "system"; a namespace folder that belongs to neither root nor this user is passed over.
    // Empty when neither has one.
    static std::string lookup(const std::string& rootName);
    // Lowercase hexadecimal SHA-1 of bytes (40 characters).
    static std::string sha1Hex(const std::string& bytes);
    // The user whose namespace folder holds the reply port, none when it is in no namespace folder.
    std::optional<uid_t> userOf(const DispatcherReplyPort& replyPort) const override;

    // False when the socket that sends to user's reply ports (none: sends by name) has little room
    // left in its send buffer, so that a send is likely to find it full.
    bool hasRoomFor(const std::optional<uid_t>& user) const override;
    // The root name last sent to by name at sender's socket, or at the socket that the service
    // answers this user from beside it; none otherwise. Looks through the few names found lately.
    std::optional<std::string> rootNameAt(const DispatcherReplyPort& sender) const override;

    // How many datagrams larger than kLargestMessage were dropped.
    std::size_t oversizeDropped() const { return mOversizeDropped; }

private:
    bool registerName(const std::string& rootName);
    DispatcherSendStatus sendTo(const std::string& path, const std::string& wireText, bool waitForRoom = false);
    DispatcherSendStatus sendToReplyPort(const DispatcherReplyPort& replyPort, const std::string& wireText);
    DispatcherSendStatus sendTo(int socket, const platform::UnixSocketAddress& address, const std::string& wireText,
                                bool waitForRoom = false);
    // The socket that sends to user's reply ports (see above); made on first use.
    int sendingSocketFor(uid_t user);
    // A zero send time-out means not waiting at all (a zero SO_SNDTIMEO would wait for ever).
    bool sendWaits() const { return mSendTimeout.count() > 0; }

    // A socket that sends to one other user only.
    struct UserSocket {
        int descriptor = -1;
        std::string path;  // empty when it could not be bound (its answers then have no reply port)
        dev_t device = 0;
        ino_t inode = 0;
    };

    static const std::string kNoPath;
    std::unique_ptr<char[]> mReceiveBuffer;  // made on the first receive, kept
    std::size_t mReceiveBufferSize = 0;
    int mSocket = -1;
    bool mRegistered = false;
    std::chrono::milliseconds mSendTimeout { 0 };
    std::chrono::milliseconds mServiceRoomWait { 0 };  // zero: sends to the service do not wait either
    bool mSeparateUsers = false;  // the service's port: one sending socket per other user
    uid_t mUser = 0;              // this process's effective user
    std::size_t mOversizeDropped = 0;
    std::unordered_map<uid_t, UserSocket> mUserSockets;
    std::string mPath;
    std::optional<platform::UnixSocketAddress> mAddress;  // the registered socket's
    dev_t mDevice = 0;
    ino_t mInode = 0;
    std::unordered_map<std::string, std::string> mFoundPaths;  // root name -> socket path last sent to
};
