#include "platform/MountTable.h"

#include <gtest/gtest.h>

using platform::MountedVolume;
using platform::MountTable;

TEST(MountTable, DiskMatchingKeepsDiskTenApart)
{
    EXPECT_TRUE(MountTable::volumeLiesOnDisk("disk1", "disk1"));
    EXPECT_TRUE(MountTable::volumeLiesOnDisk("disk1s2", "disk1"));
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk10s1", "disk1"));
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk1", "disk1s2"));
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk1", ""));
}

TEST(MountTable, AddsAndRemovesVolumesOfOneDisk)
{
    ASSERT_TRUE(MountTable::addVolume({ "disk1s1", "/Volumes/One" }));
    ASSERT_TRUE(MountTable::addVolume({ "disk1s2", "/Volumes/One Two" }));
    ASSERT_TRUE(MountTable::addVolume({ "disk10s1", "/Volumes/Ten" }));
    ASSERT_TRUE(MountTable::addVolume({ "disk1s2", "/Volumes/One Two" }));
    EXPECT_EQ(MountTable::mountedVolumes().size(), 3u);

    const auto removed = MountTable::removeVolumesOfDisk("disk1");
    EXPECT_EQ(removed, (std::vector<MountedVolume> { { "disk1s1", "/Volumes/One" }, { "disk1s2", "/Volumes/One Two" } }));
    EXPECT_EQ(MountTable::mountedVolumes(), (std::vector<MountedVolume> { { "disk10s1", "/Volumes/Ten" } }));
}
