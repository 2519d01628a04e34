#pragma once

#include <string_view>

// The platform's log call: one line with the date and time, the process name and id in front,
// written to standard error in a single write so that lines of several threads or processes
// never interleave.
namespace platform {

// Writes "YYYY-MM-DD HH:MM:SS.mmm name[pid] text\n" to standard error. Never fails towards
// the caller.
void systemLog(std::string_view text);

// The short name of this process as the log line shows it (the last component of the
// executable's path).
std::string_view processName();

}  // namespace platform
