#pragma once

#include "DiskPartition.h"
#include "platform/ToolRunner.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Lays out a new partition map on one whole disk with "<system root>/usr/sbin/diskutil
// partitionDisk". Created for a disk number and a scheme, filled with addPartition in order, run
// once with execute. Blocks the calling thread while the tool runs; never shared between threads.
class DiskPartitioner {
public:
    DiskPartitioner(int diskNumber, std::string scheme);

    // Appends a partition; every blank (U+0020) is removed from the name.
    void addPartition(const std::string& name, const std::string& format, std::uint64_t size);

    const std::vector<DiskPartition>& partitions() const { return mPartitions; }

    // The tool's arguments (without the program name), as execute passes them.
    std::vector<std::string> arguments() const;

    // Prints the command line and runs the tool. 0 when it exits with 0; anything else when it
    // fails, cannot be started, or the disk number is below 1 or a name would begin with "-"
    // (then the tool is not run at all). With a time limit or a stop the tool is killed when it
    // runs longer or is stopped; *cutShort (when given) then says true.
    int execute(std::optional<std::chrono::milliseconds> timeLimit = std::nullopt, const platform::ToolStop* stop = nullptr,
        bool* cutShort = nullptr) const;

    // The size in bytes of the whole disk "disk<diskNumber>" from the device registry ("Size",
    // searched from its entry up through the parents); 0 when there is no entry or no size.
    static std::int64_t diskSizeInBytes(const std::string& diskNumber);

private:
    static bool isBefore10_5();
    std::string sizeArgument(const DiskPartition& partition, bool isLast, bool before10_5) const;
    bool isSafeToRun() const;

    std::vector<DiskPartition> mPartitions;
    std::string mScheme;
    int mDiskNumber;
    std::string mDisk;
};
