#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

// The service's sockets for its users, one per user beside its registered socket
// ("<registered path>-<uid>", 0600, given to that user, so that only they and root may send to it;
// see DispatcherPort).
//
// Root, the service's own user and every user with an account or a session are always kept a
// socket: they never count against the cap and their sockets are never given back; those the
// service knows of are given theirs from its start (keep()). Of all other
// users, at most kMaximumUserSockets have one at a time. When that many have one, a new user takes
// the socket of the user heard from longest ago, once that user has sent nothing for
// kQuietBeforeTaken, so that two users who both keep sending never take turns; while every one
// of them has sent within that time, the new user has none (and is sent to from the registered
// socket). A socket is given back when its user has sent nothing for kQuietBeforeGivenBack and has
// no namespace folder, looked for by its name only (platform::hasNamespaceFolderByName). A socket
// whose file is found gone (removed or renamed by root, who alone writes the service's folder)
// is made again for its user. A socket on which something still waits is neither given back nor
// replaced.
//
// Given back means: the watcher is told first (to drop what watches the descriptor), then the
// file is removed while it is still the one made (same device and inode), and the descriptor is
// closed.
//
// Only a service running as root can give a socket to another user; any other service has a
// socket for its own user alone, and every other user sends to, and is answered from, the
// registered socket. Plain POSIX; one thread.
class DispatcherUserSockets {
public:
    using Clock = std::chrono::steady_clock;
    // The time as these sockets see it (a test's own clock).
    using Now = std::function<Clock::time_point()>;
    // Opens an unbound datagram socket, set up to send and receive; -1 when it cannot.
    using Open = std::function<int()>;
    using Watcher = std::function<void(int descriptor)>;
    // Whether user has an account or a session, and so keeps their socket for good.
    using AccountTest = std::function<bool(uid_t user)>;

    // Most users other than those always kept (see above) with a socket of their own.
    static constexpr std::size_t kMaximumUserSockets = 256;
    // How long a user must have sent nothing before a new user may take their socket: long enough
    // that a user busy with the service (a program's questions and answers follow each other
    // within milliseconds) keeps it, short enough that a user arriving after a crowd of ids that
    // each sent once has one of their own a second later. A user whose socket was taken is
    // answered as before and has one again at their next question when there is room.
    static constexpr std::chrono::seconds kQuietBeforeTaken { 1 };
    // How many sockets new users may take from quiet ones within kQuietBeforeTaken. Making and
    // giving back a socket costs the service some thirty calls on paths; a crowd of ids that keeps
    // the registered socket full always has some id that the kernel's small queue let through
    // nothing for a second, and without this bound they would take each other's sockets dozens of
    // times a second.
    static constexpr std::size_t kMostTakenPerInterval = 8;
    // How long a user without a namespace folder must have sent nothing before their socket is
    // given back: well beyond the time out of any answer to them (DispatcherPort::kDefaultSendTimeout).
    static constexpr std::chrono::seconds kQuietBeforeGivenBack { 30 };
    // How often sweep() looks at every socket.
    static constexpr std::chrono::seconds kSweepInterval { 5 };

    // The path of user's socket beside the registered socket at registeredPath.
    static std::string pathOf(const std::string& registeredPath, uid_t user);

    // registeredPath: the service's registered socket; serviceUser: the user the service runs as.
    DispatcherUserSockets(std::string registeredPath, uid_t serviceUser, Open open, Now now = Clock::now);
    // Closes every socket and removes each file that is still the one made.
    ~DispatcherUserSockets();
    DispatcherUserSockets(const DispatcherUserSockets&) = delete;
    DispatcherUserSockets& operator=(const DispatcherUserSockets&) = delete;

    // watch is told each descriptor made from now on, unwatch each one before it is closed.
    void watch(Watcher watch, Watcher unwatch);
    // How users with an account or a session are told: a look-up in the user database each time
    // (DispatcherShares::hasAccountOrSession) until set, say to the service's kept answers, so that
    // a crowd of ids asking for sockets costs no look-up each.
    void tellAccountsBy(AccountTest hasAccountOrSession);

    // The socket of user, who has just sent or been found: made when the user has none (taking
    // another user's by the rules above) or when its file is gone. -1 when the user has none.
    int socketOf(uid_t user);
    // The socket of user, whom the caller knows to have an account or a session: made when the user
    // has none, or when its file is gone, and always kept from now on. -1 when the user has none.
    int keep(uid_t user);
    // The socket to answer user from: theirs, else one made while others are under the cap (none
    // is taken); -1 when there is none.
    int answeringSocketOf(uid_t user);
    // The descriptor of user's socket, -1 when none.
    int existingSocketOf(uid_t user) const;
    bool has(uid_t user) const { return mSockets.count(user) > 0; }
    // The user whose socket descriptor is; none when it is no user's.
    std::optional<uid_t> userOfSocket(int descriptor) const;
    // A datagram came from user.
    void heardFrom(uid_t user);

    // At most every kSweepInterval (a call sooner does nothing): makes again the sockets whose
    // file is gone and gives back those of users gone (see above). Costs a few status calls per
    // socket.
    void sweep();

private:
    struct UserSocket {
        int descriptor = -1;
        std::string path;  // empty when it could not be bound (then it only sends)
        dev_t device = 0;
        ino_t inode = 0;
        bool alwaysKept = false;
        Clock::time_point lastHeard;
    };

    // True for root, the service's user and users with an account or a session.
    bool alwaysKeeps(uid_t user) const;
    // True when the service can give user a socket: it runs as root, or user is its own.
    bool canHaveSocket(uid_t user) const { return mServiceUser == 0 || user == mServiceUser; }
    // Makes user's socket; its descriptor, -1 when none could be opened.
    int make(uid_t user, bool alwaysKept, Clock::time_point lastHeard);
    void giveBack(uid_t user);
    // Gives back the socket of the other user heard from longest ago when they have been quiet
    // for kQuietBeforeTaken, or finds that they are always kept now. When there is no room:
    // false, with when the quietest user's time comes.
    bool makeRoom(Clock::time_point now, Clock::time_point& roomAt);
    // Makes user's socket again when its file is gone and nothing waits on it; alsoUnbound, also
    // when it could not be bound (tried again at the sweep only, not at every datagram).
    void makeAgainWhenGone(uid_t user, bool alsoUnbound);
    bool isGone(uid_t user, UserSocket& socket, Clock::time_point now);
    static bool hasWaiting(const UserSocket& socket);

    static constexpr std::size_t kMostRefused = 4096;

    std::string mRegisteredPath;
    uid_t mServiceUser;
    Open mOpen;
    Now mNow;
    Watcher mWatch;
    Watcher mUnwatch;
    AccountTest mHasAccountOrSession;
    std::unordered_map<uid_t, UserSocket> mSockets;
    std::size_t mOthers = 0;  // sockets of users not always kept
    // Users lately refused a socket, until when they are refused without a look: until the
    // quietest user's time comes or the next sweep (at most kMostRefused).
    std::unordered_map<uid_t, Clock::time_point> mRefused;
    std::optional<Clock::time_point> mNextSweep;
    std::deque<Clock::time_point> mTaken;  // when sockets were taken, within kQuietBeforeTaken
};
