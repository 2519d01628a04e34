#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Calls visit with each name in the open folder folderFd, "." and ".." left out, in the order the
// file system gives them, keeping none: what it holds does not grow with the folder. The folder is
// read through a descriptor of its own (close-on-exec, rewound first), so folderFd is neither
// moved nor closed and may be read again. Names that come or go meanwhile may or may not be seen.
// False when the folder cannot be read (visit may have seen some names then).
bool visitFolder(int folderFd, const std::function<void(const char* name)>& visit);

// The names in the open folder folderFd, read as visitFolder reads them. None when the folder
// cannot be read.
std::optional<std::vector<std::string>> listFolder(int folderFd);

}  // namespace platform
