#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The names in the open folder folderFd, "." and ".." left out, in the order the file system
// gives them. The folder is read through a descriptor of its own (close-on-exec, rewound first),
// so folderFd is neither moved nor closed and may be listed again. None when the folder cannot
// be read.
std::optional<std::vector<std::string>> listFolder(int folderFd);

}  // namespace platform
