// The device registry's tree lies in the ports folder, where every user may make things: root's
// programs read it only while it is root's and closed to others. What stands at its place here is
// made before the readers start, as another user would make it before the service starts.
#include "manager/partitioner/DiskPartitioner.h"

#include "ZVMacUtilities/ZVDeviceRegistry.h"
#include "platform/DeviceRegistry.h"
#include "platform/PlatformLog.h"
#include "platform/SystemRoot.h"
#include "platform/qt/DiskArbitrationSession.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

namespace {

constexpr std::int64_t kPlantedSize = 123456789;

// A disk "disk3" of size kPlantedSize, written into the tree as its writer (who makes the tree
// their own). 0 when written.
int writeDisk()
{
    const platform::PlistPtr disk = platform::plistNewDictionary();
    platform::plistDictSet(disk.get(), "Size", platform::plistNewInteger(kPlantedSize));
    const platform::PlistPtr media = platform::plistNewDictionary();
    platform::plistDictSet(media.get(), "BSD Name", platform::plistNewString("disk3"));
    return platform::RegistryEntry::write("/usb@1/driver", "IOBlockStorageDriver", disk.get())
            && platform::RegistryEntry::write("/usb@1/driver/media", "IOMedia", media.get())
        ? 0
        : testing_support::kNobodyUnavailable;
}

std::atomic<int> registryNotices { 0 };

void countRegistryNotices(platform::LogLevel level, std::string_view line)
{
    if (level == platform::LogLevel::Notice && line.find("Device registry") != std::string_view::npos)
        ++registryNotices;
}

// What stands at the tree's place.
enum class Tree {
    Roots,          // root's, closed to others: read
    AnotherUsers,   // nobody's (0755), with the disk in it
    OpenToOthers,   // root's, with the disk, but every user may write it
    LinkToRoots,    // a link to a tree of root's elsewhere
};

struct TreeCase {
    const char* name;
    Tree tree;
};

void PrintTo(const TreeCase& value, std::ostream* stream)
{
    *stream << value.name;
}

class RegistryTreeOwner : public testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can act as another user";
        ASSERT_TRUE(testing_support::makeOpenPortsFolder());
        registryNotices = 0;
        platform::setLogHook(countRegistryNotices);
    }
    void TearDown() override { platform::setLogHook(nullptr); }

    // Makes what the case puts at the tree's place: 0 when made, kNobodyUnavailable when another
    // user cannot reach the sandbox.
    static int makeTree(Tree tree)
    {
        const std::string place = platform::RegistryEntry::registryFolder();
        switch (tree) {
        case Tree::Roots:
            return writeDisk();
        case Tree::AnotherUsers:
            return testing_support::runAsNobody(writeDisk);
        case Tree::OpenToOthers:
            return writeDisk() == 0 && chmod(place.c_str(), 0777) == 0 ? 0 : 1;
        case Tree::LinkToRoots: {
            const std::string elsewhere = place + ".elsewhere";
            return writeDisk() == 0 && rename(place.c_str(), elsewhere.c_str()) == 0
                    && symlink(elsewhere.c_str(), place.c_str()) == 0
                ? 0
                : 1;
        }
        }
        return 1;
    }
};

}  // namespace

// Only root's closed tree is read: anything else reads as an empty tree, so the partitioner finds
// no size and the manager's disk session watches nothing of it; the refusal is told once.
TEST_P(RegistryTreeOwner, OnlyRootsClosedTreeIsRead)
{
    const Tree tree = GetParam().tree;
    const int made = makeTree(tree);
    if (made == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    ASSERT_EQ(made, 0);
    const bool read = tree == Tree::Roots;

    EXPECT_EQ(DiskPartitioner::diskSizeInBytes("3"), read ? kPlantedSize : 0);
    EXPECT_EQ(static_cast<bool>(ZVIORegistryEntryFromBSDName("disk3")), read);
    EXPECT_EQ(platform::RegistryEntry::fromPath("IOService:/usb@1/driver/media").isValid(), read);
    EXPECT_EQ(platform::RegistryEntry::root().children().empty(), !read);

    DiskArbitrationSession session;
    session.registerDiskPeekCallback([](const QString&) { return true; });
    if (read)
        EXPECT_EQ(session.watchedFolders().size(), 4) << "the tree and its three folders";
    else
        EXPECT_TRUE(session.watchedFolders().isEmpty()) << session.watchedFolders().join(", ").toStdString();
    EXPECT_EQ(registryNotices.load(), read ? 0 : 1) << "one notice, however often the tree was read";
}

INSTANTIATE_TEST_SUITE_P(Trees, RegistryTreeOwner,
    testing::Values(TreeCase { "Roots", Tree::Roots }, TreeCase { "AnotherUsers", Tree::AnotherUsers },
        TreeCase { "OpenToOthers", Tree::OpenToOthers }, TreeCase { "LinkToRoots", Tree::LinkToRoots }),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// Root's writer takes the tree's place back from another user, whose tree is set aside unread:
// root's own entries are then read, and none of the other user's.
TEST_F(RegistryTreeOwner, RootsWriterSetsAnotherUsersTreeAside)
{
    const int made = makeTree(Tree::AnotherUsers);
    if (made == testing_support::kNobodyUnavailable)
        GTEST_SKIP() << "another user cannot reach the sandbox's ports folder here";
    ASSERT_EQ(made, 0);
    const platform::PlistPtr media = platform::plistNewDictionary();
    platform::plistDictSet(media.get(), "BSD Name", platform::plistNewString("disk5"));
    ASSERT_TRUE(platform::RegistryEntry::write("/usb@2/media", "IOMedia", media.get()));

    EXPECT_TRUE(ZVIORegistryEntryFromBSDName("disk5"));
    EXPECT_FALSE(ZVIORegistryEntryFromBSDName("disk3"));
    EXPECT_EQ(DiskPartitioner::diskSizeInBytes("3"), 0);
    const std::vector<std::string> aside = testing_support::entriesStartingWith(
        platform::systemPath("/var/run/zerva"), "ioregistry.of-user-" + std::to_string(testing_support::kNobody));
    EXPECT_EQ(aside.size(), 1u);
}
