#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>

// Who the service is shared between: people, not ids. Root, the service's own user and every user
// with an account or a session each have a share of their own; every other id (a subordinate id of
// a container, any uid without an account or a session) and a sender whose user is unknown belong
// to one share, the crowd, however many ids there are. The service's inbox, reading and outbox
// count shares where they count users.
//
// A user's look-up is kept for kKeptFor, for at most kMostKept users, so that a datagram costs no
// look-up: a look-up in the user database may read several files, and a crowd of ids that keep
// sending would otherwise make the service read them for each id again and again. An account or a
// session that the service's watch of them finds counts at once (knownToHaveOwn); one it does not
// watch (a user database other than the files) counts within kKeptFor. Plain C++; one thread.
class DispatcherShares {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // True when user, who is neither root nor the service's user, has a share of their own.
    using LookUp = std::function<bool(uid_t user)>;

    // The crowd's share (no user has this id: it is the "no change" of chown).
    static constexpr uid_t kCrowd = static_cast<uid_t>(-1);
    static constexpr std::chrono::seconds kKeptFor { 60 };
    static constexpr std::size_t kMostKept = 4096;

    // True when user has an account or a session (the user database, platform::hasSession).
    static bool hasAccountOrSession(uid_t user);

    explicit DispatcherShares(uid_t serviceUser, LookUp lookUp = hasAccountOrSession, Now now = Clock::now);

    // The share of user: user itself, or kCrowd.
    uid_t shareOf(uid_t user);
    // The same for a sender whose user may be unknown (then kCrowd).
    uid_t shareOf(const std::optional<uid_t>& user) { return user ? shareOf(*user) : kCrowd; }
    bool isCrowd(const std::optional<uid_t>& user) { return shareOf(user) == kCrowd; }
    // user was found to have an account or a session: their own share from now on, without a look-up.
    void knownToHaveOwn(uid_t user);

private:
    struct Kept {
        bool own = false;
        Clock::time_point until;
    };
    // Makes room for one more kept look-up: forgets those past their time, or all when none is.
    void makeRoom(Clock::time_point now);

    uid_t mServiceUser;
    LookUp mLookUp;
    Now mNow;
    std::unordered_map<uid_t, Kept> mKept;
};
