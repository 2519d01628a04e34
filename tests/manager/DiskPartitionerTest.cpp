#include "manager/partitioner/DiskPartitioner.h"

#include "ZVMacUtilities/ZVDeviceRegistry.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "tests/support/Sandbox.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <filesystem>

using Arguments = std::vector<std::string>;

namespace {

struct Partition {
    std::string name;
    std::string format;
    // In bytes, passed on with a "b" suffix. Zero means no size was asked for, and the case then
    // decides what the tool gets: "0b", "100%" or the disk's registry size.
    std::uint64_t size;
};

struct PartitionCase {
    const char* reason;
    std::string systemVersion;  // empty: no system-version file
    // The number in the tool's disk name, so 12 is expected as "disk12".
    int disk;
    std::vector<Partition> partitions;
    // The arguments in order from the verb on, one element each, without any shell quoting.
    Arguments expected;
};

const std::string kHfs = "Journaled HFS+";

void setSystemVersion(const std::string& version)
{
    const platform::PlistPtr content = platform::plistNewDictionary();
    platform::plistDictSet(content.get(), "ProductVersion", platform::plistNewString(version));
    testing_support::writeFile(platform::systemPath("/System/Library/CoreServices/SystemVersion.plist"), platform::plistXml(content.get()));
}

class DiskPartitionerTest : public ::testing::TestWithParam<PartitionCase> {
protected:
    void SetUp() override
    {
        root = platform::systemRoot();
        ASSERT_TRUE(diskutil_standin::install(root));
        // The size sits on the driver entry and the disk name on the media entry below it, so a
        // lookup for disk3 has to reach the parent to find 4000000000. No other disk is registered
        // here, which is why the disk4 case expects "0b".
        const platform::PlistPtr disk = platform::plistNewDictionary();
        platform::plistDictSet(disk.get(), "Size", platform::plistNewInteger(4000000000LL));
        platform::RegistryEntry::write("/usb@1/driver", "IOBlockStorageDriver", disk.get());
        const platform::PlistPtr media = platform::plistNewDictionary();
        platform::plistDictSet(media.get(), "BSD Name", platform::plistNewString("disk3"));
        platform::RegistryEntry::write("/usb@1/driver/media", "IOMedia", media.get());
    }

    std::string root;
};

std::vector<PartitionCase> partitionCases()
{
    // From 10.5 on, a single partition of 1024 bytes is followed by "Free Space", "N", "0b" for
    // the rest of the disk, while two sized partitions get nothing after them. Of two unsized ones
    // only the last takes "0b"; the first takes "100%".
    return {
        { "one partition of size 0 from 10.5 on", "10.6.8", 2, { { "MyDrive", kHfs, 0 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "MyDrive", "0b" } },
        { "blanks leave the name", "10.6", 2, { { "My Drive 2", kHfs, 0 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "MyDrive2", "0b" } },
        { "no system-version file counts as 10.5 or later", "", 12, { { "A", kHfs, 0 } },
            { "partitionDisk", "disk12", "GPTFormat", kHfs, "A", "0b" } },
        { "two sized partitions, nothing after them", "10.6", 2, { { "D0", kHfs, 512000 }, { "D1", kHfs, 1024000 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "D0", "512000b", kHfs, "D1", "1024000b" } },
        { "one sized partition leaves free space", "10.6", 2, { { "D", kHfs, 1024 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "D", "1024b", "Free Space", "N", "0b" } },
        { "two unsized partitions: 100% then 0b", "10.5", 2, { { "A", kHfs, 0 }, { "B", kHfs, 0 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "A", "100%", kHfs, "B", "0b" } },
        { "before 10.5: count, MS-DOS, registry size", "10.4.11", 3, { { "A", "MS-DOS FAT32", 0 }, { "B", kHfs, 2048 } },
            { "partitionDisk", "disk3", "2", "GPTFormat", "MS-DOS", "A", "4000000000b", kHfs, "B", "2048b" } },
        { "before 10.5, a disk without a registry entry gets 0b", "10.4", 4, { { "A", kHfs, 0 } },
            { "partitionDisk", "disk4", "1", "GPTFormat", kHfs, "A", "0b" } },
        { "quotes, $ and ; stay in one argument", "10.6", 2, { { "a\"b'c$HOME;rm", kHfs, 0 } },
            { "partitionDisk", "disk2", "GPTFormat", kHfs, "a\"b'c$HOME;rm", "0b" } },
    };
}

}  // namespace

TEST_P(DiskPartitionerTest, RunsTheToolWithTheArgumentVector)
{
    const PartitionCase& c = GetParam();
    // An empty version leaves the file unwritten, which is itself one of the cases.
    if (!c.systemVersion.empty())
        setSystemVersion(c.systemVersion);
    DiskPartitioner partitioner(c.disk, "GPTFormat");
    for (const Partition& partition : c.partitions)
        partitioner.addPartition(partition.name, partition.format, partition.size);
    EXPECT_EQ(partitioner.execute(), 0) << c.reason;
    // The expected list holds one call, so a second run of the tool would fail the comparison as
    // well as a wrong argument.
    EXPECT_EQ(diskutil_standin::recordedCalls(root), std::vector<Arguments> { c.expected }) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskPartitionerTest, ::testing::ValuesIn(partitionCases()),
    [](const ::testing::TestParamInfo<PartitionCase>& info) { return testing_support::caseName(info.index, info.param.reason); });

TEST(DiskPartitioner, NewVolumesAppearInTheMountTableUnderTheirNames)
{
    const std::string root = platform::systemRoot();
    ASSERT_TRUE(diskutil_standin::install(root));
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk2s1", root + "/Volumes/Old" }));
    // "disk20s1" also begins with "disk2", so this volume shows that partitioning disk 2 leaves
    // disk 20 mounted.
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk20s1", root + "/Volumes/Other" }));
    DiskPartitioner partitioner(2, "GPTFormat");
    partitioner.addPartition("My Drive0", kHfs, 512000);
    partitioner.addPartition("My Drive1", kHfs, 1024000);
    ASSERT_EQ(partitioner.execute(), 0);
    // The untouched volume comes first, then the new ones, with slices counted from s1 and blanks
    // gone from the folder names.
    const std::vector<platform::MountedVolume> expected { { "disk20s1", root + "/Volumes/Other" },
        { "disk2s1", root + "/Volumes/MyDrive0" }, { "disk2s2", root + "/Volumes/MyDrive1" } };
    EXPECT_EQ(platform::MountTable::mountedVolumes(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/Volumes/MyDrive1"));
}

TEST(DiskPartitioner, FailuresGiveANonzeroResult)
{
    const std::string root = platform::systemRoot();
    DiskPartitioner partitioner(2, "GPTFormat");
    partitioner.addPartition("A", kHfs, 0);
    EXPECT_NE(partitioner.execute(), 0) << "no tool installed";

    ASSERT_TRUE(diskutil_standin::install(root));
    ASSERT_TRUE(diskutil_standin::writeFixture(root, false, { { "partitionDisk", "Error", 3 } }));
    EXPECT_NE(partitioner.execute(), 0) << "the tool fails";
    // The run without a tool left no record, and the failed run is recorded once, so it was not
    // repeated.
    EXPECT_EQ(diskutil_standin::recordedCalls(root).size(), 1u);
}

TEST(DiskPartitioner, RefusesDiskZeroAndNamesThatLookLikeOptions)
{
    const std::string root = platform::systemRoot();
    ASSERT_TRUE(diskutil_standin::install(root));
    DiskPartitioner diskZero(0, "GPTFormat");
    diskZero.addPartition("A", kHfs, 0);
    EXPECT_NE(diskZero.execute(), 0);
    DiskPartitioner option(2, "GPTFormat");
    // Blanks are dropped from names, so this would reach the tool as "-force"; the check has to
    // hold for the name after that step.
    option.addPartition(" -force", kHfs, 0);
    EXPECT_NE(option.execute(), 0);
    // Both refusals happen before the tool is started, not through an error it returns.
    EXPECT_TRUE(diskutil_standin::recordedCalls(root).empty());
}
