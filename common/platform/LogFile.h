#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Standard error as a log file of limited size, with one older file kept.
namespace platform {

// The size at which a log file is renewed.
inline constexpr std::uint64_t kLogFileLimit = 2 * 1024 * 1024;

// Appends standard error to the file at path: created owner-only, never through a link, and taken
// only when it is a regular file of this user (made owner-only when it was not). From then on, a
// line that would take that file past limit bytes first renews it: the file is renamed to
// path + ".1", replacing the older one, and a new file is started at path under the same checks.
// False, with standard error left as it was, when the file cannot be taken.
bool appendStandardErrorToLogFile(const std::string& path, std::uint64_t limit = kLogFileLimit);

// Makes room for a line of lineSize bytes on standard error (systemLog calls it before writing):
// renews the log file when the line would take it past its limit. False when the log file is
// full and could not be renewed: the line is then to be dropped. True whenever standard error is
// no log file of appendStandardErrorToLogFile.
bool makeRoomInLogFile(std::size_t lineSize);

}  // namespace platform
