#pragma once

#include <cstdint>
#include <string>

// One partition of a new partition map: the volume name (without blanks), the file-system name
// handed to diskutil, and the size in bytes (0: the caller gives no size).
struct DiskPartition {
    std::string name;
    std::string format;
    std::uint64_t size = 0;
};
