#pragma once

#include <string>
#include <string_view>

// The platform's log call: one line with the date and time, the process name and id in front,
// written to standard error in a single write so that lines of several threads or processes
// never interleave.
namespace platform {

// Writes "YYYY-MM-DD HH:MM:SS.mmm name[pid] text\n" to standard error, text as
// printableLogText makes it. Never fails towards the caller.
void systemLog(std::string_view text);

// text for one log line: one final line end dropped, every other control character (line ends,
// tabs, escapes, DEL) written as a C escape ("\n", "\t", "\x1b"), so that text quoted from
// another process can never start a line of its own or steer a terminal.
std::string printableLogText(std::string_view text);

// The short name of this process as the log line shows it (the last component of the
// executable's path).
std::string_view processName();

}  // namespace platform
