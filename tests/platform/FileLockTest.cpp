#include "platform/FileLock.h"

#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

using platform::ExclusiveFileLock;

namespace {

std::string lockPath(const char* name)
{
    return Sandbox::current().folder() + "/" + name;
}

// Whether another open file description could take the lock now (without waiting).
bool freeForOthers(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return taken;
}

}  // namespace

TEST(ExclusiveFileLock, CreatesTheFileAndKeepsOthersOutUntilItGoes)
{
    const std::string path = lockPath("plain.lock");
    std::optional<ExclusiveFileLock> lock(std::in_place, path);
    ASSERT_TRUE(lock->held());
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_FALSE(freeForOthers(path));
    lock.reset();
    EXPECT_TRUE(freeForOthers(path));
}

TEST(ExclusiveFileLock, LocksAFileItMayOnlyRead)
{
    const std::string path = lockPath("read-only.lock");
    testing_support::writeFile(path, "", 0444);
    ExclusiveFileLock lock(path);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(freeForOthers(path));
}

TEST(ExclusiveFileLock, HoldsNothingWhereNoFileCanBeOpened)
{
    const std::string link = lockPath("link.lock");
    const std::string target = lockPath("target.lock");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(ExclusiveFileLock(link).held());
    struct stat info {};
    EXPECT_NE(lstat(target.c_str(), &info), 0) << "the link was followed";

    EXPECT_FALSE(ExclusiveFileLock(lockPath("missing/folder.lock")).held());
}

TEST(ExclusiveFileLockTry, TakesAFreeLockAndCreatesTheFileWithTheModeGiven)
{
    const std::string path = lockPath("try.lock");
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
    EXPECT_FALSE(ExclusiveFileLock(path, std::chrono::milliseconds(20)).held());
    EXPECT_FALSE(ExclusiveFileLock(path, std::chrono::milliseconds(0)).held());
}

TEST(ExclusiveFileLock, ALockFileIsItsOwnersAlone)
{
    const std::string made = lockPath("made.lock");
    const std::string wide = lockPath("wide.lock");
    testing_support::writeFile(wide, "", 0666);
    ASSERT_EQ(chmod(wide.c_str(), 0666), 0);
    for (const std::string& path : { made, wide }) {
        ASSERT_TRUE(ExclusiveFileLock(path).held()) << path;
        ASSERT_TRUE(ExclusiveFileLock::tryToTake(path, 0666).lock.held()) << path;
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path << ": nobody else may open it";
        EXPECT_EQ(info.st_uid, geteuid());
    }
}

TEST(ExclusiveFileLock, WhatAnotherUserPutInPlaceOfALockFileIsTakenAwayWhereThisUserMay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string sticky = lockPath("shared");
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string elsewhere = lockPath("elsewhere");
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;  // as the other user would
    } planted[] = {
        { "a file", [](const std::string& path) { testing_support::writeFile(path, "", 0644); } },
        { "a link", [&](const std::string& path) { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); } },
        { "a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); } },
        { "a folder", [](const std::string& path) {
             ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
             testing_support::writeFile(path + "/inside", "", 0644);
             ASSERT_EQ(lchown((path + "/inside").c_str(), testing_support::kNobody, testing_support::kNobody), 0);
         } },
    };
    for (const auto& entry : planted) {
        for (bool waits : { true, false }) {
            const std::string path = sticky + "/" + entry.name + (waits ? " waited.lock" : " tried.lock");
            entry.plant(path);
            ASSERT_EQ(lchown(path.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
            // The other user's program holds the file; that lock no longer counts once it is replaced.
            const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (held >= 0) {
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            }
            const bool taken = waits ? ExclusiveFileLock(path).held() : ExclusiveFileLock::tryToTake(path, 0600).lock.held();
            if (held >= 0)
                close(held);
            EXPECT_TRUE(taken) << entry.name << (waits ? ", waited" : ", tried");
            struct stat info {};
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << entry.name;
            EXPECT_EQ(info.st_uid, geteuid()) << entry.name;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.name;
        }
    }
    struct stat info {};
    EXPECT_NE(lstat(elsewhere.c_str(), &info), 0) << "the link was followed";
}
