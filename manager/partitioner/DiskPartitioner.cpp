/*
 * Builds a diskutil partitionDisk command from the collected partitions, runs it and reduces the
 * outcome to one exit code. The system version decides the form of the arguments, and the order of
 * addPartition calls decides the order of the partitions. execute checks the disk number and names
 * before it builds, prints or runs anything. Disk sizes come from the device registry and are
 * needed only for unsized partitions on systems before 10.5.
 */
#include "DiskPartitioner.h"

#include "ZVMacUtilities/ZVDeviceRegistry.h"
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <algorithm>
#include <cstdio>

namespace {

const std::string kDiskutil = "/usr/sbin/diskutil";

}  // namespace

DiskPartitioner::DiskPartitioner(int diskNumber, std::string scheme)
    : mScheme(std::move(scheme))
    , mDiskNumber(diskNumber)
    , mDisk(std::to_string(diskNumber))
{
}

void DiskPartitioner::addPartition(const std::string& name, const std::string& format, std::uint64_t size)
{
    std::string withoutBlanks = name;
    std::erase(withoutBlanks, ' ');
    mPartitions.push_back(DiskPartition { std::move(withoutBlanks), format, size });
}

bool DiskPartitioner::isBefore10_5()
{
    const auto version = ZVGetSystemVersion();
    // An unknown version counts as 10.5 or later, so the newer argument form is used.
    return version && ZVCompareSystemVersion(*version, "10.5") < 0;
}

std::string DiskPartitioner::sizeArgument(const DiskPartition& partition, bool isLast, bool before10_5) const
{
    // A given size wins on every system: 1000 becomes "1000b". For size 0 from 10.5 on, the
    // partition's position decides: with two unsized partitions the first gets "100%" and the last
    // "0b".
    if (partition.size != 0)
        return std::to_string(partition.size) + "b";
    if (before10_5)
        return std::to_string(diskSizeInBytes(mDisk)) + "b";
    return isLast ? "0b" : "100%";
}

std::vector<std::string> DiskPartitioner::arguments() const
{
    const bool before10_5 = isBefore10_5();
    std::vector<std::string> arguments { "partitionDisk", "disk" + mDisk };
    // Only the older form carries the number of partitions, between the disk and the scheme.
    if (before10_5)
        arguments.push_back(std::to_string(mPartitions.size()));
    arguments.push_back(mScheme);
    for (size_t i = 0; i < mPartitions.size(); ++i) {
        const DiskPartition& partition = mPartitions[i];
        arguments.push_back(before10_5 && partition.format == "MS-DOS FAT32" ? "MS-DOS" : partition.format);
        arguments.push_back(partition.name);
        arguments.push_back(sizeArgument(partition, i + 1 == mPartitions.size(), before10_5));
    }
    // A single partition with a given size is followed by a free-space entry in the same order of
    // format, name and size. For size 1000 the arguments end in "1000b", "Free Space", "N", "0b".
    if (mPartitions.size() == 1 && mPartitions.front().size != 0)
        arguments.insert(arguments.end(), { "Free Space", "N", "0b" });
    return arguments;
}

bool DiskPartitioner::isSafeToRun() const
{
    // A name starting with "-" could be taken for an option. Blanks are already gone here, so "
    // -x" is caught as "-x".
    return mDiskNumber >= 1
        && std::none_of(mPartitions.begin(), mPartitions.end(),
            [](const DiskPartition& partition) { return partition.name.starts_with('-'); });
}

int DiskPartitioner::execute(std::optional<std::chrono::milliseconds> timeLimit, const platform::ToolStop* stop, bool* cutShort) const
{
    // Cleared before the check, so a refused run does not leave the caller's old value in place.
    if (cutShort)
        *cutShort = false;
    if (!isSafeToRun())
        return -1;
    const std::vector<std::string> toolArguments = arguments();
    std::string line = "\n\ndiskutil";
    for (const std::string& argument : toolArguments)
        line += " " + argument;
    std::printf("%s\n\n\n", line.c_str());
    // Flushed so that the command line is written out before the tool starts.
    std::fflush(stdout);
    const platform::ToolResult result = platform::runTool(platform::systemPath(kDiskutil), toolArguments, platform::ToolErrors::Inherited, timeLimit, stop);
    if (cutShort)
        *cutShort = result.timedOut || result.stopped;
    // A status of 0 without a start becomes -1, so it cannot pass for success; a nonzero status is
    // returned unchanged.
    return result.started && result.status == 0 ? 0 : (result.status == 0 ? -1 : result.status);
}

std::int64_t DiskPartitioner::diskSizeInBytes(const std::string& diskNumber)
{
    const ZVRegistryEntry entry = ZVIORegistryEntryFromBSDName("disk" + diskNumber);
    if (!entry)
        return 0;
    const auto size = entry.searchProperty("Size", platform::RegistrySearch::Parents);
    // A "Size" that is not an unsigned integer node counts as no size.
    if (!size || plist_get_node_type(size.get()) != PLIST_UINT)
        return 0;
    return static_cast<std::int64_t>(platform::plistIntegerValue(size.get(), 0));
}
