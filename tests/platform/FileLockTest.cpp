/*
 * Takes file locks in two ways, by the constructor, which waits up to a time limit, and by
 * tryToTake, which returns at once with an outcome and an error number. The helpers look at the
 * result from outside: a second open of the file tells whether the lock is taken, and lstat tells
 * what stands at the path. The later tests put foreign or doubly linked files at the lock's place
 * and expect a fresh lock file there, with the old entry kept beside it under an ".aside." name.
 * Cases that need another user's files run as root only.
 */
#include "platform/FileLock.h"

#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

using platform::ExclusiveFileLock;

namespace fs = std::filesystem;

namespace {

std::string lockPath(const char* name)
{
    return Sandbox::current().folder() + "/" + name;
}

// Whether another open file description could take the lock now (without waiting).
bool freeForOthers(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as not free. A false answer therefore proves a held lock
    // only where the file is known to exist and be readable.
    if (fd < 0)
        return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The lock belongs to this open file description, so closing it gives the lock back and the
    // probe leaves nothing held.
    close(fd);
    return taken;
}

// The status of every entry that was set aside from the lock file at path, by name.
std::map<std::string, struct stat> setAsideFrom(const std::string& path)
{
    const fs::path lock(path);
    // For "x.lock" this looks for names starting with "x.lock.aside."; what follows the prefix is
    // left open. lstat is used so that a link set aside is reported as a link.
    const std::string prefix = lock.filename().string() + ".aside.";
    std::map<std::string, struct stat> aside;
    for (const fs::directory_entry& entry : fs::directory_iterator(lock.parent_path())) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        if (name.rfind(prefix, 0) == 0 && lstat(entry.path().c_str(), &info) == 0)
            aside.emplace(name, info);
    }
    return aside;
}

// Takes the lock at path the waiting way or the trying way; answers whether it is held.
bool takeLock(const std::string& path, bool waits)
{
    // Both forms hold the lock in a temporary that is gone when the function returns. True means
    // the lock could be taken, not that it is still held.
    return waits ? ExclusiveFileLock(path).held() : ExclusiveFileLock::tryToTake(path, 0600).lock.held();
}

// Expects path to be a lock file as a taken lock leaves it: this user's regular file, 0600, no
// second name.
void expectFreshLockFile(const std::string& path, const std::string& what)
{
    struct stat info {};
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next check.
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
    EXPECT_EQ(info.st_uid, geteuid()) << what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << what;
    EXPECT_EQ(info.st_nlink, 1u) << what;
}

}  // namespace

TEST(ExclusiveFileLock, CreatesTheFileAndKeepsOthersOutUntilItGoes)
{
    const std::string path = lockPath("plain.lock");
    // Kept in an optional so that the test can destroy the lock at a chosen moment and look at the
    // file afterwards.
    std::optional<ExclusiveFileLock> lock(std::in_place, path);
    ASSERT_TRUE(lock->held());
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_FALSE(freeForOthers(path));
    lock.reset();
    // The probe opens without creating, so this also shows that the lock file stays in place after
    // the release.
    EXPECT_TRUE(freeForOthers(path));
}

TEST(ExclusiveFileLock, LocksAFileItMayOnlyRead)
{
    const std::string path = lockPath("read-only.lock");
    // Mode 0444 refuses an open for writing to an ordinary user, so the lock has to be had through
    // a read-only open. Root passes such mode checks, so the test says less when run as root.
    testing_support::writeFile(path, "", 0444);
    ExclusiveFileLock lock(path);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(freeForOthers(path));
}

TEST(ExclusiveFileLock, HoldsNothingWhereNoFileCanBeOpened)
{
    const std::string link = lockPath("link.lock");
    const std::string target = lockPath("target.lock");
    // The link points to a file that does not exist. An open that creates and follows links would
    // make it, which the lstat below would notice.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(ExclusiveFileLock(link).held());
    struct stat info {};
    EXPECT_NE(lstat(target.c_str(), &info), 0) << "the link was followed";

    EXPECT_FALSE(ExclusiveFileLock(lockPath("missing/folder.lock")).held());
}

TEST(ExclusiveFileLockTry, TakesAFreeLockAndCreatesTheFileWithTheModeGiven)
{
    const std::string path = lockPath("try.lock");
    // The lock lives inside the Attempt, so resetting the attempt is what releases it.
    std::optional<ExclusiveFileLock::Attempt> attempt(ExclusiveFileLock::tryToTake(path, 0600));
    ASSERT_EQ(attempt->outcome, ExclusiveFileLock::Outcome::Taken);
    EXPECT_EQ(attempt->error, 0);
    EXPECT_TRUE(attempt->lock.held());
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(freeForOthers(path));
    attempt.reset();
    EXPECT_TRUE(freeForOthers(path));
}

TEST(ExclusiveFileLockTry, ReturnsAtOnceWhileAnotherHolderHasTheLock)
{
    const std::string path = lockPath("held.lock");
    const ExclusiveFileLock holder(path);
    ASSERT_TRUE(holder.held());
    const ExclusiveFileLock::Attempt attempt = ExclusiveFileLock::tryToTake(path, 0644);
    // A lock held by someone else is an outcome of its own, not a failure: error stays 0. The
    // holder is in the same process, and still the two exclude each other.
    EXPECT_EQ(attempt.outcome, ExclusiveFileLock::Outcome::HeldElsewhere);
    EXPECT_EQ(attempt.error, 0);
    EXPECT_FALSE(attempt.lock.held());
}

TEST(ExclusiveFileLockTry, SaysWhyNoFileCouldBeOpenedAndNeverFollowsALink)
{
    const std::string link = lockPath("try-link.lock");
    const std::string target = lockPath("try-target.lock");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const ExclusiveFileLock::Attempt throughLink = ExclusiveFileLock::tryToTake(link, 0644);
    EXPECT_EQ(throughLink.outcome, ExclusiveFileLock::Outcome::CannotOpen);
    // ELOOP is what open reports when it is told not to follow a link and meets one. This link is
    // the test user's own; another user's link in a sticky folder is set aside instead, as a later
    // test shows.
    EXPECT_EQ(throughLink.error, ELOOP);
    EXPECT_FALSE(throughLink.lock.held());
    struct stat info {};
    EXPECT_NE(lstat(target.c_str(), &info), 0) << "the link was followed";

    const ExclusiveFileLock::Attempt noFolder = ExclusiveFileLock::tryToTake(lockPath("missing/folder.lock"), 0644);
    EXPECT_EQ(noFolder.outcome, ExclusiveFileLock::Outcome::CannotOpen);
    EXPECT_EQ(noFolder.error, ENOENT);
}

TEST(ExclusiveFileLock, GivesUpWhenTheLockIsNotTakenInTime)
{
    const std::string path = lockPath("busy.lock");
    const ExclusiveFileLock holder(path);
    ASSERT_TRUE(holder.held());
    // The holder lives to the end of the test, so both attempts have to run out of time. A limit
    // of 0 ms must also come back, without the lock.
    EXPECT_FALSE(ExclusiveFileLock(path, std::chrono::milliseconds(20)).held());
    EXPECT_FALSE(ExclusiveFileLock(path, std::chrono::milliseconds(0)).held());
}

TEST(ExclusiveFileLock, ALockFileIsItsOwnersAlone)
{
    const std::string made = lockPath("made.lock");
    const std::string wide = lockPath("wide.lock");
    testing_support::writeFile(wide, "", 0666);
    ASSERT_EQ(chmod(wide.c_str(), 0666), 0);
    // The first path does not exist yet and is created by the constructor; the second exists with
    // mode 0666. Both must end at 0600, even though tryToTake is given 0666: the mode asked for
    // does not open the file to others.
    for (const std::string& path : { made, wide }) {
        ASSERT_TRUE(ExclusiveFileLock(path).held()) << path;
        ASSERT_TRUE(ExclusiveFileLock::tryToTake(path, 0666).lock.held()) << path;
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path << ": nobody else may open it";
        EXPECT_EQ(info.st_uid, geteuid());
    }
}

TEST(ExclusiveFileLock, WhatAnotherUserPutInPlaceOfALockFileIsSetAsideWhereThisUserMay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string sticky = lockPath("shared");
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod sets the full 01777. In a sticky folder an entry
    // can be renamed or removed by its owner, the folder's owner or root; here the test is both of
    // the latter.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string elsewhere = lockPath("elsewhere");
    const struct {
        const char* name;
        mode_t type;
        std::function<void(const std::string&)> plant;  // as the other user would
    } planted[] = {
        { "a file", S_IFREG, [](const std::string& path) { testing_support::writeFile(path, "", 0644); } },
        { "a link", S_IFLNK, [&](const std::string& path) { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); } },
        { "a pipe", S_IFIFO, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); } },
        { "a folder", S_IFDIR, [](const std::string& path) {
             ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
             // A folder with something in it cannot be removed by rmdir, and the file inside later
             // shows that the folder was moved whole.
             testing_support::writeFile(path + "/inside", "", 0644);
             ASSERT_EQ(lchown((path + "/inside").c_str(), testing_support::kNobody, testing_support::kNobody), 0);
         } },
    };
    for (const auto& entry : planted) {
        for (bool waits : { true, false }) {
            // The path differs for every kind and way of locking, so the count of entries set
            // aside below belongs to this round alone.
            const std::string path = sticky + "/" + entry.name + (waits ? " waited.lock" : " tried.lock");
            const std::string what = std::string(entry.name) + (waits ? ", waited" : ", tried");
            entry.plant(path);
            // lchown changes the link itself; chown would follow it to a target that does not
            // exist and fail.
            ASSERT_EQ(lchown(path.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
            // The other user's program holds the file; that lock no longer counts once it is replaced.
            const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            // The link cannot be opened because of O_NOFOLLOW, so it goes through unlocked.
            // O_NONBLOCK lets the pipe open for reading although nobody writes to it.
            if (held >= 0) {
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            }
            const bool taken = takeLock(path, waits);
            // Closed after the attempt, so that the other lock was in force while the new one was
            // being taken.
            if (held >= 0)
                close(held);
            EXPECT_TRUE(taken) << what;
            expectFreshLockFile(path, what);
            // What was planted stays as it was, beside the lock file, for its owner to remove.
            const auto aside = setAsideFrom(path);
            ASSERT_EQ(aside.size(), 1u) << what;
            const struct stat& kept = aside.begin()->second;
            // Type and owner are compared because a copy made by this user would show a different
            // owner; the entry itself has to be kept.
            EXPECT_EQ(kept.st_mode & S_IFMT, entry.type) << what;
            EXPECT_EQ(kept.st_uid, testing_support::kNobody) << what;
            if (entry.type == S_IFDIR) {
                EXPECT_TRUE(fs::exists(sticky + "/" + aside.begin()->first + "/inside")) << what;
            }
        }
    }
    struct stat info {};
    EXPECT_NE(lstat(elsewhere.c_str(), &info), 0) << "the link was followed";
}

// A second name of a file elsewhere, put at a lock's place, is never taken as the lock file: its
// mode would change the file elsewhere. Another user can plant one to a root file open to all.
TEST(ExclusiveFileLock, AFileWithASecondNameIsSetAsideAndKeepsItsMode)
{
    const std::string sticky = lockPath("linked");
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const struct {
        const char* name;
        bool byAnotherUser;  // the second name is made by nobody (root only), else by this user
    } cases[] = {
        { "own", false },
        { "planted", true },
    };
    for (const auto& c : cases) {
        // Skips the one row, not the test, so that the row with the user's own link also runs for
        // ordinary users.
        if (c.byAnotherUser && geteuid() != 0)
            continue;
        for (bool waits : { true, false }) {
            const std::string what = std::string(c.name) + (waits ? ", waited" : ", tried");
            const std::string target = lockPath((std::string(c.name) + (waits ? "-waited" : "-tried")).c_str());
            const std::string path = sticky + "/" + c.name + (waits ? " waited.lock" : " tried.lock");
            testing_support::writeFile(target, "shared", 0666);
            // The full 0666 matters for the planted row: with Linux's protection of hard links
            // switched on, a user may link to another's file only if he can read and write it.
            ASSERT_EQ(chmod(target.c_str(), 0666), 0);
            if (c.byAnotherUser) {
                ASSERT_EQ(testing_support::runAsNobody([&] { return link(target.c_str(), path.c_str()) == 0 ? 0 : 1; }), 0)
                    << what;
            } else {
                ASSERT_EQ(link(target.c_str(), path.c_str()), 0) << what;
            }

            EXPECT_TRUE(takeLock(path, waits)) << what;

            expectFreshLockFile(path, what);
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0666u) << what << ": the file elsewhere keeps its mode";
            // The two names are the target and the entry set aside. Deleting the planted name
            // would leave 1. Had the file been taken as the lock file instead, its mode would have
            // become 0600.
            EXPECT_EQ(info.st_nlink, 2u) << what << ": its second name is kept aside";
            EXPECT_EQ(testing_support::readFile(target), "shared") << what;
            EXPECT_EQ(setAsideFrom(path).size(), 1u) << what;
        }
    }
}
