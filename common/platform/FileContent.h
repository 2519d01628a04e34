#pragma once

#include <optional>
#include <string>

namespace platform {

// The whole content of the file at path, read with plain read calls (never throws). Null when
// the file cannot be opened or read (missing, a folder, a process that ended under /proc);
// missing then says whether it was simply not there.
std::optional<std::string> readFileContent(const std::string& path, bool* missing = nullptr);

}  // namespace platform
