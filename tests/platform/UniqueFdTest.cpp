/*
 * Checks the ownership rules of UniqueFd with real descriptors on /dev/null, by asking the kernel
 * whether a number is still open. Each check for a closed number comes before the next open,
 * because the kernel gives out the lowest free number again and the old one would look open.
 */
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

using platform::UniqueFd;

namespace {

// F_GETFD changes nothing and fails for a number that is not open.
bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

TEST(UniqueFd, ClosesItsDescriptorWhenItGoesAway)
{
    int fd = -1;
    {
        UniqueFd owner(openNull());
        fd = owner.get();
        ASSERT_TRUE(owner.valid());
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));
}

TEST(UniqueFd, MovingHandsTheDescriptorOverAndAssignmentClosesTheOldOne)
{
    UniqueFd first(openNull());
    const int fd = first.get();
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);

    UniqueFd third(openNull());
    const int replaced = third.get();
    // Closes the descriptor that third had and takes over the one that began in first, whose
    // number stays the same through both moves.
    third = std::move(second);
    EXPECT_FALSE(isOpen(replaced));
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(isOpen(fd));
}

TEST(UniqueFd, ReleaseGivesUpOwnershipAndCloseReportsItsResult)
{
    UniqueFd owner(openNull());
    const int fd = owner.release();
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(isOpen(fd));
    close(fd);

    UniqueFd closing(openNull());
    const int closed = closing.get();
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing.valid());
    EXPECT_FALSE(isOpen(closed));
    EXPECT_EQ(closing.close(), 0);  // nothing left to close

    UniqueFd empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.get(), -1);
}
