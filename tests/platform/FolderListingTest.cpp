/*
 * Lists a prepared folder through an open descriptor and checks the names, the descriptor handling
 * and the refusals. The program defines its own fdopendir, which notes the flags of the descriptor
 * it receives before calling the C library's, so a test can see what listFolder reads through.
 * Counting the entries of /proc/self/fd shows whether descriptors are left open.
 */
#include "platform/FolderListing.h"

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

using platform::listFolder;

namespace {

// Set by the fdopendir below: whether the last descriptor handed to it was close-on-exec.
std::atomic<int> lastListingDescriptorFlags { -1 };

// The order in which a folder gives its names is unspecified, so listings are sorted before they
// are compared.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class FolderListingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path because mkdir fails on a folder that another test
        // has already made.
        folder = Sandbox::current().folder() + "/listing-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (const char* name : { "b", ".hidden", "a file", "\xc3\xa9t\xc3\xa9" })
            testing_support::writeFile(folder + "/" + name, "x");
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { close(fd); }

    std::string folder;
    int fd = -1;
    // In the order std::sort gives, by unsigned byte: '.' is 0x2e, the letters come next, and the
    // name starting with 0xc3 is last.
    const std::vector<std::string> expected { ".hidden", "a file", "b", "sub", "\xc3\xa9t\xc3\xa9" };
};

// The count includes the descriptor opened here and whatever listFolder opens for itself. That
// share is the same in each call, so two counts can be compared, though neither is the exact
// number.
int openDescriptorCount()
{
    const int self = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto names = listFolder(self);
    close(self);
    return names ? static_cast<int>(names->size()) : -1;
}

}  // namespace

// Sees the descriptor the listing reads through, then hands it to the C library's own fdopendir.
extern "C" DIR* fdopendir(int fd)
{
    lastListingDescriptorFlags = fcntl(fd, F_GETFD);
    using Real = DIR* (*)(int);
    // RTLD_NEXT finds the definition after this one. Calling fdopendir by name would come back
    // here without end.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdopendir"));
    return real(fd);
}

TEST_F(FolderListingTest, ListsEveryNameButDotAndDotDot)
{
    const auto names = listFolder(fd);
    ASSERT_TRUE(names);
    EXPECT_EQ(sorted(*names), expected);
}

TEST_F(FolderListingTest, ReadsThroughACloseOnExecCopyAndLeavesTheFolderOpen)
{
    const int flags = fcntl(fd, F_GETFD);
    ASSERT_EQ(fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC), 0);  // even when the caller's own is inherited
    lastListingDescriptorFlags = -1;
    ASSERT_TRUE(listFolder(fd));
    // This check has to come first: -1 has all bits set, so the flag test below would pass even if
    // the listing had not gone through the function above.
    ASSERT_NE(lastListingDescriptorFlags.load(), -1);
    EXPECT_TRUE(lastListingDescriptorFlags & FD_CLOEXEC);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
}

TEST_F(FolderListingTest, ListsTheSameFolderAgainWhateverReadItBefore)
{
    const auto first = listFolder(fd);
    const auto second = listFolder(fd);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(sorted(*second), expected);
    // A caller that read part of the folder itself does not shorten the listing either.
    DIR* partly = fdopendir(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    // The duplicate shares its read position with fd, so the readdir calls move fd's position too.
    // A listing that began where fd stands would miss names.
    ASSERT_NE(partly, nullptr);
    readdir(partly);
    readdir(partly);
    const auto third = listFolder(fd);
    closedir(partly);
    ASSERT_TRUE(third);
    EXPECT_EQ(sorted(*third), expected);
}

TEST_F(FolderListingTest, LeavesNoDescriptorBehindAndRefusesWhatIsNoFolder)
{
    const int before = openDescriptorCount();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(listFolder(fd));
    // One descriptor lost per call would raise the count by 20.
    EXPECT_EQ(openDescriptorCount(), before);

    const int file = open((folder + "/b").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(listFolder(file), std::nullopt);
    close(file);
    EXPECT_EQ(listFolder(-1), std::nullopt);
    // Counted again, because the refused calls must not leave a descriptor open either.
    EXPECT_EQ(openDescriptorCount(), before);
}
