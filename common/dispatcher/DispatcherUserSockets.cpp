/*
 * Makes, hands round and gives back one bound datagram socket per user, kept in mSockets. Requests
 * come in through socketOf, keep and answeringSocketOf, which all end in make; sockets leave
 * through giveBack, called when another user needs the place, when the file has gone, or from
 * sweep. mOthers must equal the number of entries whose alwaysKept is false, so each change of
 * that flag or of the map adjusts it. The quiet times are measured from lastHeard, so the caller
 * has to report datagrams through heardFrom and call sweep regularly.
 */
#include "DispatcherUserSockets.h"

#include "DispatcherShares.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PortNamespaces.h"
#include "platform/UnixSocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

DispatcherUserSockets::DispatcherUserSockets(std::string registeredPath, uid_t serviceUser, Open open, Now now)
    : mRegisteredPath(std::move(registeredPath))
    , mServiceUser(serviceUser)
    , mOpen(std::move(open))
    , mNow(std::move(now))
    , mHasAccountOrSession(DispatcherShares::hasAccountOrSession)
{
}

DispatcherUserSockets::~DispatcherUserSockets()
{
    for (auto& [user, socket] : mSockets) {
        close(socket.descriptor);
        platform::removeBoundSocketFile(socket.path, socket.device, socket.inode);
    }
}

void DispatcherUserSockets::watch(Watcher watch, Watcher unwatch)
{
    mWatch = std::move(watch);
    mUnwatch = std::move(unwatch);
}

void DispatcherUserSockets::tellAccountsBy(AccountTest hasAccountOrSession)
{
    mHasAccountOrSession = std::move(hasAccountOrSession);
}

std::string DispatcherUserSockets::pathOf(const std::string& registeredPath, uid_t user)
{
    return registeredPath + "-" + std::to_string(user);
}

int DispatcherUserSockets::existingSocketOf(uid_t user) const
{
    const auto known = mSockets.find(user);
    return known != mSockets.end() ? known->second.descriptor : -1;
}

int DispatcherUserSockets::socketOf(uid_t user)
{
    if (!canHaveSocket(user))
        return -1;
    if (has(user)) {
        makeAgainWhenGone(user, false);
        return existingSocketOf(user);
    }
    // A refused user is turned away before the account test, which may cost a look-up in the user
    // database. With the quietest user last heard at 10.0 s, someone refused at 10.4 s is turned
    // away until 11.0 s.
    const Clock::time_point now = mNow();
    const auto refused = mRefused.find(user);
    if (refused != mRefused.end()) {
        if (now < refused->second)
            return -1;
        mRefused.erase(refused);
    }
    const bool alwaysKept = alwaysKeeps(user);
    Clock::time_point roomAt;
    if (!alwaysKept && mOthers >= kMaximumUserSockets && !makeRoom(now, roomAt)) {
        if (mRefused.size() >= kMostRefused)
            mRefused.clear();
        mRefused.emplace(user, roomAt);
        return -1;
    }
    return make(user, alwaysKept, now);
}

int DispatcherUserSockets::keep(uid_t user)
{
    if (!canHaveSocket(user))
        return -1;
    const auto known = mSockets.find(user);
    if (known == mSockets.end()) {
        // The caller vouches for the account, so an earlier refusal is void, and neither the cap
        // nor the account test is consulted.
        mRefused.erase(user);
        return make(user, true, mNow());
    }
    if (!known->second.alwaysKept) {
        known->second.alwaysKept = true;
        --mOthers;
    }
    makeAgainWhenGone(user, false);
    return existingSocketOf(user);
}

int DispatcherUserSockets::answeringSocketOf(uid_t user)
{
    if (has(user))
        return existingSocketOf(user);
    if (!canHaveSocket(user) || mOthers >= kMaximumUserSockets)
        return -1;
    return make(user, alwaysKeeps(user), mNow());
}

std::optional<uid_t> DispatcherUserSockets::userOfSocket(int descriptor) const
{
    for (const auto& [user, socket] : mSockets) {
        if (socket.descriptor == descriptor)
            return user;
    }
    return std::nullopt;
}

void DispatcherUserSockets::heardFrom(uid_t user)
{
    const auto known = mSockets.find(user);
    if (known != mSockets.end())
        known->second.lastHeard = mNow();
}

void DispatcherUserSockets::sweep()
{
    const Clock::time_point now = mNow();
    if (mNextSweep && now < *mNextSweep)
        return;
    mNextSweep = now + kSweepInterval;
    // Refusals are forgotten, so those users get a full attempt at their next request.
    mRefused.clear();
    // The ids are copied because making a socket again erases and inserts map entries, which would
    // upset a loop over mSockets itself.
    std::vector<uid_t> users;
    users.reserve(mSockets.size());
    for (const auto& [user, socket] : mSockets)
        users.push_back(user);
    for (const uid_t user : users) {
        makeAgainWhenGone(user, true);
        // Looked up afresh: the entry may have been replaced, or be missing if no new descriptor
        // could be opened.
        const auto known = mSockets.find(user);
        if (known != mSockets.end() && isGone(user, known->second, now))
            giveBack(user);
    }
}

bool DispatcherUserSockets::alwaysKeeps(uid_t user) const
{
    return user == 0 || user == mServiceUser || mHasAccountOrSession(user);
}

// The user must have no entry yet: storing over one would lose its descriptor without closing it
// and could count the user twice in mOthers.
int DispatcherUserSockets::make(uid_t user, bool alwaysKept, Clock::time_point lastHeard)
{
    UserSocket made;
    made.alwaysKept = alwaysKept;
    made.lastHeard = lastHeard;
    made.descriptor = mOpen();
    if (made.descriptor < 0) {
        ZVTrace("Can't open a port for user %u (%s)", static_cast<unsigned>(user), strerror(errno));
        return -1;
    }
    // In the service's own folder, so that answers still come from there. Every datagram carries
    // its sender's user from the moment the name exists; the socket is then given to the user, so
    // that only they (and root) may send to it.
    int passCredentials = 1;
    const std::string path = pathOf(mRegisteredPath, user);
    const platform::UnixSocketAddress address(path);
    struct stat status {};
    // bind fails on a path that already exists, so a file left there earlier has to go first.
    unlink(path.c_str());
    // The steps run in order and stop at the first failure. Sending to a Unix socket needs write
    // permission on its file, so mode 0600 plus the change of owner limits who may send; a group
    // of -1 leaves the group as it is. The device and inode are read last and later tell whether
    // the file is still this one.
    if (setsockopt(made.descriptor, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) == 0
        && address.isValid() && bind(made.descriptor, address.get(), address.length()) == 0 && chmod(path.c_str(), 0600) == 0
        && (user == mServiceUser || lchown(path.c_str(), user, static_cast<gid_t>(-1)) == 0)
        && lstat(path.c_str(), &status) == 0) {
        made.path = path;
        made.device = status.st_dev;
        made.inode = status.st_ino;
    } else {
        // The descriptor is kept even so, with an empty path: it can still send answers, is never
        // handed to the watcher, and counts in mOthers like a bound one.
        ZVTrace("Can't bind the port for user %u (%s)", static_cast<unsigned>(user), strerror(errno));
    }
    if (!alwaysKept)
        ++mOthers;
    const UserSocket& kept = mSockets[user] = std::move(made);
    if (mWatch && !kept.path.empty())
        mWatch(kept.descriptor);
    return kept.descriptor;
}

void DispatcherUserSockets::giveBack(uid_t user)
{
    const auto known = mSockets.find(user);
    if (known == mSockets.end())
        return;
    UserSocket& socket = known->second;
    // The same test as in make, so the watcher hears only of descriptors it was given.
    if (mUnwatch && !socket.path.empty())
        mUnwatch(socket.descriptor);
    platform::removeBoundSocketFile(socket.path, socket.device, socket.inode);
    if (socket.descriptor >= 0)
        close(socket.descriptor);
    if (!socket.alwaysKept)
        --mOthers;
    // Erased last, since socket refers into this entry.
    mSockets.erase(known);
}

bool DispatcherUserSockets::makeRoom(Clock::time_point now, Clock::time_point& roomAt)
{
    // Tries the quietest users in turn only while each turns out to be always kept by now.
    for (;;) {
        const std::pair<const uid_t, UserSocket>* quietest = nullptr;
        for (const auto& entry : mSockets) {
            if (!entry.second.alwaysKept && (!quietest || entry.second.lastHeard < quietest->second.lastHeard))
                quietest = &entry;
        }
        if (!quietest)
            return true;
        // roomAt tells socketOf how long to refuse. If the user has been quiet long enough but a
        // datagram is still waiting, that time is already past, so the next request tries again at
        // once.
        roomAt = quietest->second.lastHeard + kQuietBeforeTaken;
        if (now < roomAt || hasWaiting(quietest->second))
            return false;
        const uid_t user = quietest->first;
        // An account or session may have appeared since the socket was made. The user then keeps
        // it and merely stops counting: 256 others become 255, which is room enough without taking
        // anything.
        if (alwaysKeeps(user)) {
            mSockets.at(user).alwaysKept = true;
            --mOthers;
            if (mOthers < kMaximumUserSockets)
                return true;
            continue;
        }
        // mTaken is in time order, so the front is the oldest. After eight takings within one
        // second, the next must wait until the oldest of them is a second old.
        while (!mTaken.empty() && now - mTaken.front() >= kQuietBeforeTaken)
            mTaken.pop_front();
        if (mTaken.size() >= kMostTakenPerInterval) {
            roomAt = mTaken.front() + kQuietBeforeTaken;
            return false;
        }
        giveBack(user);
        mTaken.push_back(now);
        return true;
    }
}

void DispatcherUserSockets::makeAgainWhenGone(uid_t user, bool alsoUnbound)
{
    const UserSocket& socket = mSockets.at(user);
    // An existing file that is still the one made needs nothing. Waiting datagrams put the
    // remaking off, because closing the descriptor would discard them.
    if ((socket.path.empty() && !alsoUnbound) || platform::isBoundSocketFile(socket.path, socket.device, socket.inode)
        || hasWaiting(socket))
        return;
    // Copied before giveBack, which destroys the entry socket refers to. Passing on the old
    // lastHeard keeps a remade socket from looking freshly used.
    const bool alwaysKept = socket.alwaysKept;
    const Clock::time_point lastHeard = socket.lastHeard;
    giveBack(user);
    make(user, alwaysKept, lastHeard);
}

bool DispatcherUserSockets::isGone(uid_t user, UserSocket& socket, Clock::time_point now)
{
    // The account test comes last, as it may be a costly look-up; the checks here settle most
    // calls without it.
    if (socket.alwaysKept || now - socket.lastHeard < kQuietBeforeGivenBack || hasWaiting(socket)
        || platform::hasNamespaceFolderByName(user))
        return false;
    if (alwaysKeeps(user)) {
        socket.alwaysKept = true;
        --mOthers;
        return false;
    }
    return true;
}

bool DispatcherUserSockets::hasWaiting(const UserSocket& socket)
{
    // A zero timeout makes poll return at once. Only readable data counts, not an error condition
    // alone.
    pollfd watched { socket.descriptor, POLLIN, 0 };
    return socket.descriptor >= 0 && poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}
