#pragma once

#include <optional>
#include <string>

namespace platform {

// The file of this process's own program as the kernel names it (/proc/self/exe): an absolute
// path with every link resolved, never taken from the command line. None without /proc or when
// the path cannot be read whole.
std::optional<std::string> executablePath();

}  // namespace platform
