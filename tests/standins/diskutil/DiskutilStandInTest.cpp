/*
 * Runs the installed diskutil program against a sandboxed root and compares its output, its exit
 * status and the mount table it leaves behind. SetUp() installs the program and mounts three
 * volumes, which the tests then change through run(). The program works in its own process, so its
 * effects are read back from files: the mount table, the remembered volumes and the call log. The
 * last test needs no program and checks the line parser directly.
 */
#include "DiskutilStandIn.h"

#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "tests/support/Sandbox.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::MountedVolume;
using platform::MountTable;
using ::testing::ElementsAre;
using Arguments = std::vector<std::string>;

namespace {

// The stand-in installed under the sandbox's root, with disk2 (two slices) and disk20 mounted.
class DiskutilStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = platform::systemRoot();
        ASSERT_TRUE(diskutil_standin::install(root));
        volumes = Sandbox::current().folder() + "/Volumes";
        // disk20 begins with the text "disk2", so a plain prefix comparison of disk names would
        // unmount it together with disk2.
        for (const MountedVolume& volume : { MountedVolume { "disk2s1", volumes + "/Data" },
                 MountedVolume { "disk2s2", volumes + "/Back up" }, MountedVolume { "disk20s1", volumes + "/Twenty" } }) {
            fs::create_directories(volume.mountPoint);
            ASSERT_TRUE(MountTable::addVolume(volume));
        }
    }

    platform::ToolResult run(const Arguments& arguments)
    {
        // Merged puts standard error into the output as well, so that the failure messages can be
        // compared too.
        return platform::runTool(root + "/usr/sbin/diskutil", arguments, platform::ToolErrors::Merged);
    }

    std::string root, volumes;
};

}  // namespace

TEST_F(DiskutilStandIn, UnmountAndMountChangeTheTable)
{
    auto result = run({ "unmountDisk", "disk2" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Unmount of all volumes on disk2 was successful\n");
    EXPECT_TRUE(ZVMountPointsFromBSDName("disk2").empty());
    EXPECT_THAT(ZVMountPointsFromBSDName("disk20"), ElementsAre(volumes + "/Twenty"));
    EXPECT_EQ(MountTable::volumesInFile(diskutil_standin::unmountedPath(root)).size(), 2u);

    // With the folder gone, the check below proves that mountDisk creates the mount point again.
    fs::remove_all(volumes + "/Data");
    result = run({ "mountDisk", "disk2" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Volume(s) mounted successfully\n");
    EXPECT_THAT(ZVMountPointsFromBSDName("disk2"), ElementsAre(volumes + "/Data", volumes + "/Back up"));
    EXPECT_TRUE(fs::is_directory(volumes + "/Data"));
    EXPECT_TRUE(MountTable::volumesInFile(diskutil_standin::unmountedPath(root)).empty());

    // Mounting again keeps what is mounted.
    EXPECT_EQ(run({ "mountDisk", "/dev/disk2s1" }).status, 0);
    // By now nothing is remembered, so this run succeeds because the volumes are mounted; the
    // slice name stands for the whole disk.
    EXPECT_EQ(ZVMountPointsFromBSDName("disk2").size(), 2u);
}

TEST_F(DiskutilStandIn, ABusyVolumeNeedsForce)
{
    ASSERT_TRUE(diskutil_standin::writeFixture(root, true));
    auto result = run({ "unmountDisk", "disk2" });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Unmount of disk2 failed: at least one volume could not be unmounted\n");
    EXPECT_EQ(ZVMountPointsFromBSDName("disk2").size(), 2u);

    // The fixture is still in place, so force alone makes the difference.
    result = run({ "unmountDisk", "force", "disk2" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Forced unmount of all volumes on disk2 was successful\n");
    EXPECT_TRUE(ZVMountPointsFromBSDName("disk2").empty());
}

TEST_F(DiskutilStandIn, BadDisksAndUsageFailWithoutChanges)
{
    // The refused names fail for different reasons: disk3 is well formed but has no volumes, while
    // "disk2; rm -rf /" and "disk2s" are not disk names at all. The message repeats the argument
    // as it was given.
    const struct {
        Arguments arguments;
        std::string output;
    } cases[] = {
        { { "unmountDisk", "disk3" }, "Could not find disk: disk3\n" },
        { { "mountDisk", "disk3" }, "Could not find disk: disk3\n" },
        { { "unmountDisk", "disk2; rm -rf /" }, "Could not find disk: disk2; rm -rf /\n" },
        { { "unmountDisk", "disk2s" }, "Could not find disk: disk2s\n" },
        { { "unmountDisk" }, "Usage:  diskutil unmountDisk [force] MountPoint|DiskIdentifier|DeviceNode\n" },
        { { "unmountDisk", "now", "disk2" }, "Usage:  diskutil unmountDisk [force] MountPoint|DiskIdentifier|DeviceNode\n" },
        { { "mountDisk" }, "Usage:  diskutil mountDisk MountPoint|DiskIdentifier|DeviceNode\n" },
    };
    for (const auto& item : cases) {
        const auto result = run(item.arguments);
        EXPECT_EQ(result.status, 1) << item.output;
        EXPECT_EQ(result.output, item.output);
    }
    // Still the three volumes from SetUp().
    EXPECT_EQ(MountTable::mountedVolumes().size(), 3u);
}

TEST_F(DiskutilStandIn, OtherVerbsAnswerFromTheFixture)
{
    // No fixture exists yet, so the program really partitions: after the scheme there is one
    // triple, which leaves disk2 with the single volume MyDrive.
    EXPECT_EQ(run({ "partitionDisk", "disk2", "GPTFormat", "Journaled HFS+", "MyDrive", "0b" }).status, 0);
    ASSERT_TRUE(diskutil_standin::writeFixture(root, false,
        { { "partitionDisk", "Started partitioning\n", 0 }, { "mountDisk", "Mount failed\n", 2 } }));
    // Two arguments are too few for real partitioning, so status 0 shows that the fixture
    // answered.
    auto result = run({ "partitionDisk", "disk2" });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Started partitioning\n");
    // unmountDisk is not in the fixture and does its real work. The mountDisk after it is answered
    // with status 2 and mounts nothing, so disk2 stays without volumes.
    ASSERT_EQ(run({ "unmountDisk", "disk2" }).status, 0);
    result = run({ "mountDisk", "disk2" });
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "Mount failed\n");
    EXPECT_TRUE(ZVMountPointsFromBSDName("disk2").empty());
}

TEST_F(DiskutilStandIn, RecordsEveryArgumentVectorExactly)
{
    // Covers quotes, backslashes, control characters, an empty argument, UTF-8 text and an empty
    // vector. The literal is split after \x1f because the "e" of "end" would otherwise be read as
    // a further hex digit.
    const std::vector<Arguments> calls {
        { "unmountDisk", "force", "disk2" },
        { "partitionDisk", "disk2", "GPTFormat", "Journaled HFS+", "My \"Drive\"", "0b" },
        { "info", "a\\b", "line\nfeed\ttab\x1f" "end", "", "été" },
        {},
    };
    // The exit statuses are ignored: the call without arguments fails with the usage line, yet it
    // must be in the log.
    for (const Arguments& arguments : calls)
        run(arguments);
    EXPECT_EQ(diskutil_standin::recordedCalls(root), calls);
    // The first line takes 32 characters with its newline, and 4 of the second show that it starts
    // right behind it.
    EXPECT_EQ(testing_support::readFile(diskutil_standin::callsPath(root)).substr(0, 36),
        "[\"unmountDisk\",\"force\",\"disk2\"]\n[\"pa");
}

TEST(DiskutilCallLine, MalformedLinesReadAsEmpty)
{
    // In order: no brackets, a missing closing bracket, a missing comma, no quotes, bad hex
    // digits, and an escaped quote that leaves the string open.
    for (const std::string line : { "", "[", "[\"a\"", "[\"a\" \"b\"]", "[a]", "[\"\\u00zz\"]", "[\"a\\\"]" })
        EXPECT_TRUE(diskutil_standin::parseCallLine(line).empty()) << line;
    // An empty string is an argument of its own and must not be dropped.
    EXPECT_EQ(diskutil_standin::parseCallLine("[\"a\",\"\"]"), (Arguments { "a", "" }));
}
