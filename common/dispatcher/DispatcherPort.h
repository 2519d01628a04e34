#pragma once

#include "DispatcherOutboxPort.h"
#include "DispatcherTransport.h"
#include "DispatcherUserSockets.h"
#include "platform/UnixSocketAddress.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <unordered_map>
#include <utility>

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
// The service's port keeps a socket for each user beside its registered one ("<path>-<uid>",
// 0600, given to that user; DispatcherUserSockets): the user's programs send to it, so that each
// user reaches the service through a queue that no other user can fill (the registered socket's
// queue is shared by every sender, and one that tries again at once takes every place it frees),
// and the service answers each other user from it: a datagram stays charged to its sending socket
// until the receiver reads it, so a user whose sockets never read fills only their own socket's
// send buffer, and everyone else's answers still go. Its own user's answers are sent from the
// registered socket. A peer whose socket is connected (connect()) to the registered socket, or to
// its user's, takes datagrams only from that one: when the system refuses a send for that reason,
// it goes from the other of the two. Sent from the registered socket to another user's peer, its
// datagrams stay charged to that socket while the peer leaves them unread, so such sends go only
// while what the registered socket has sent unread stays within a quarter of its send buffer
// (kConnectedPeersShare), else they wait as for a full receiver: connected peers that never read
// can delay only each other's answers, never those of the service's own user or of anyone
// answered from a socket of their own. Root, the service's user and every user with an account or a session always
// have theirs; of the other users at most DispatcherUserSockets::kMaximumUserSockets have one at a
// time: a new one takes the socket of the user heard from longest ago once that user has been
// quiet for a short while, and a user without a namespace folder who has been quiet for a while
// gives theirs back. A socket whose file is found gone (root removed or renamed it) is made again.
// A user without one sends to, and is answered from, the registered socket.
// A program sends to the service through its user's socket when it stands there, else through the
// registered socket, which stays for peers and for a user's first contact. A port that finds no
// socket of its user at its first send to a running service tells the service of its namespace
// folder (platform::announceNamespaceFolder) and waits up to ownServiceSocketWait for the socket
// to stand, once per service (a registered socket of another file, or made at another time, is a
// new service),
// so that even a program whose folder was made just now, or whose service has just started again,
// asks its first question through a way in of its own. It does not wait when the registered socket
// belongs to neither root nor its own user: such a service gives no other user a socket.
//
// No port sends or takes a datagram larger than kLargestMessage.
//
// Plain POSIX; the Qt event loop watches descriptor() (see MessagePortDelegate).
class DispatcherPort : public DispatcherOutboxPort {
public:
    static constexpr std::chrono::milliseconds kDefaultSendTimeout { 10000 };
    // The time as the service's user sockets see it (a test's own clock).
    using Now = DispatcherUserSockets::Now;
    // The largest datagram a port sends or takes. The largest messages of the programs (two root
    // names, executable paths of up to 4 KiB each, with a translation of 1 KiB, or a drive's lists)
    // stay below 16 KiB; the rest is room.
    static constexpr std::size_t kLargestMessage = 256 * 1024;
    // How long a port's first send to the service waits, at most, for its user's socket there.
    static constexpr std::chrono::milliseconds kOwnServiceSocketWait { 250 };

    // Opens the socket and registers it under rootName, taking the name over from any socket left
    // there (a stale one, or an earlier process of the same name). When registering fails
    // (isRegistered() false) the port can still send, without a reply port. A send waits at most
    // sendTimeout for a full receiver queue; with a zero sendTimeout it does not wait at all.
    // now: the clock of the service's user sockets (see DispatcherUserSockets).
    explicit DispatcherPort(const std::string& rootName, std::chrono::milliseconds sendTimeout = kDefaultSendTimeout,
                            Now now = DispatcherUserSockets::Clock::now);
    // Closes the socket and removes its file when the name still belongs to this port.
    ~DispatcherPort() override;
    DispatcherPort(const DispatcherPort&) = delete;
    DispatcherPort& operator=(const DispatcherPort&) = delete;

    bool isRegistered() const { return mRegistered; }
    // The registered socket, to watch for reading; -1 when none could be opened.
    int descriptor() const { return mSocket; }
    // True for the service's port, which keeps a socket for each user (see above).
    bool keepsUserSockets() const { return mSeparateUsers; }
    // The service's port: the socket of user, who has just sent or been found, made when they have
    // none or its file is gone (see DispatcherUserSockets::socketOf); its descriptor, to watch for
    // reading as well. The registered socket when user has none.
    int userSocket(uid_t user);
    // watch is told the descriptor of each user socket made from now on; unwatch each one's before
    // it is closed (a user gone, or its file gone), so that nothing watches it any more.
    void watchUserSockets(std::function<void(int descriptor)> watch, std::function<void(int descriptor)> unwatch);
    // The service's port: how its user sockets tell users with an account or a session
    // (DispatcherUserSockets::tellAccountsBy).
    void tellUserSocketsAccountsBy(DispatcherUserSockets::AccountTest hasAccountOrSession);
    // The service's port: the socket of user, whom the caller knows to have an account or a session,
    // made when they have none or its file is gone and kept for good (DispatcherUserSockets::keep);
    // -1 when user has none.
    int keepUserSocket(uid_t user);
    // The service's port: true when user has a socket of their own.
    bool hasUserSocket(uid_t user) const;
    // The service's port: the user whose socket of their own descriptor is; none for any other.
    std::optional<uid_t> userOfSocket(int descriptor) const;
    // The service's port, at most every DispatcherUserSockets::kSweepInterval (sooner does
    // nothing): gives back the sockets of users gone and makes again those whose file is gone.
    void sweepUserSockets();
    // How long this port's first send to the service waits for its user's socket there (see
    // above); zero: it does not wait.
    void setOwnServiceSocketWait(std::chrono::milliseconds wait) { mOwnServiceSocketWait = wait; }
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
    // take() from one of the port's sockets: the registered one or a user socket (userSocket()).
    bool take(Datagram& datagram, int socket);
    static bool checkSender(DispatcherReplyPort& sender, const std::optional<uid_t>& senderUser);
    bool receive(std::string& wireText, DispatcherReplyPort& sender, bool& answerable);
    bool receive(std::string& wireText, DispatcherReplyPort& sender);

    // The socket path of rootName in the namespace folder of user uid ("system" for the service name).
    static std::string socketPath(const std::string& rootName, uid_t uid);
    // The socket path of rootName for this process (effective user).
    static std::string socketPath(const std::string& rootName);
    // The path of the service's socket for user's programs (see above).
    static std::string userServiceSocketPath(uid_t user);
    // That path when a socket of user's stands there, in a folder of root's or this user's (only the
    // service can have put it there); empty otherwise.
    static std::string standingUserServiceSocket(uid_t user);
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
    DispatcherSendStatus sendTo(const std::string& path, const std::string& wireText);
    DispatcherSendStatus sendToReplyPort(const DispatcherReplyPort& replyPort, const std::string& wireText);
    DispatcherSendStatus sendTo(int socket, const platform::UnixSocketAddress& address, const std::string& wireText);
    // A client's send to the service through its user's socket; none when that socket does not
    // stand (then the registered one is used).
    std::optional<DispatcherSendStatus> sendToOwnServiceSocket(const std::string& wireText);
    // This user's socket at the service when it stands there; else, once per service (see above),
    // awaitOwnServiceSocket. Empty when there is none.
    std::string findOwnServiceSocket();
    // At the first send to a running service without a socket of this user's there: the service is
    // told of the user's namespace folder, and the socket waited for. Its path, empty when none came.
    std::string awaitOwnServiceSocket(uid_t serviceOwner);
    // True when the registered socket may send bytes more to a peer of another user connected to
    // it: while what it has sent and its receivers have not read stays within
    // 1/kConnectedPeersShare of its send buffer.
    bool registeredSocketHasRoomForPeers(std::size_t bytes) const;
    // A zero send time-out means not waiting at all (a zero SO_SNDTIMEO would wait for ever).
    bool sendWaits() const { return mSendTimeout.count() > 0; }
    // An unbound socket for one user, set up to send and receive; -1 when none could be opened.
    static int openUserSocket(std::chrono::milliseconds sendTimeout);

    static const std::string kNoPath;
    // The error of a send to a socket that is connected to another one (Unsendable).
    static const std::string kConnectedElsewhere;
    // The part of the registered socket's send buffer that answers to other users' connected
    // peers may take, unread, at most: one in this many bytes.
    static constexpr std::size_t kConnectedPeersShare = 4;
    std::unique_ptr<char[]> mReceiveBuffer;  // made on the first receive, kept
    std::size_t mReceiveBufferSize = 0;
    int mSocket = -1;
    bool mRegistered = false;
    std::chrono::milliseconds mSendTimeout { 0 };
    bool mSeparateUsers = false;  // the service's port: one socket per user
    uid_t mUser = 0;              // this process's effective user
    std::size_t mOversizeDropped = 0;
    std::unique_ptr<DispatcherUserSockets> mUserSockets;  // the service's port's only
    std::string mOwnServicePath;  // a client's: its user's socket at the service, once found
    // A client's: the registered socket of the service for which awaitOwnServiceSocket last ran,
    // known by its file and the time that file was made (a service started again may well get the
    // inode its predecessor's socket just freed).
    std::optional<std::tuple<dev_t, ino_t, time_t, long>> mAskedService;
    std::chrono::milliseconds mOwnServiceSocketWait { kOwnServiceSocketWait };
    std::string mPath;
    std::optional<platform::UnixSocketAddress> mAddress;  // the registered socket's
    dev_t mDevice = 0;
    ino_t mInode = 0;
    std::unordered_map<std::string, std::string> mFoundPaths;  // root name -> socket path last sent to
};
