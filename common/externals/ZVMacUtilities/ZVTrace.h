#pragma once

#include <sys/types.h>

#include <optional>

// The diagnostic trace log.
//
// Tracing is off when a program starts. ZVGetLogFileName stores the log's name, ZVEnableTrace
// switches tracing and, when switching on, appends standard error to ~/Library/Logs/<name>.log
// (".log" when no name is stored: a program that traces stores its name first), a file of
// limited size with one older file kept (platform/LogFile.h). ZVTrace writes one log line only while
// tracing is on; ZVLog writes one whatever the switch says. Control characters but the tab are
// escaped (platform::systemLog), so text quoted from elsewhere can never start a line of its own; a
// line quotes such text through platform::logQuote, which also cuts it short and escapes its tabs
// (the format's own tabs stay).
//
// Formats are printf formats, checked against their arguments by the compiler. Text from outside
// the program is always passed as a value ("%s"), never as the format. (The reader still takes
// "%@" as a synonym of "%s", but the compiler's check does not know it: write "%s".)

// Stores the log name (cut to 255 bytes) and returns the stored name.
const char* ZVGetLogFileName(const char* logName);

// Switches tracing. On: standard error is appended to the log file (created with owner-only
// permissions, never through a link, renewed at platform::kLogFileLimit bytes); when the file
// cannot be opened, or is no regular file of this user, standard error stays where it was.
void ZVEnableTrace(bool on);

// True while tracing is on.
bool ZVIsTraceEnabled();

// One log line of the process's own (no message caused it; never held back) while tracing is on;
// nothing at all otherwise.
void ZVTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ZVTrace for a line that a message caused (a refusal, a dropped message, an answer that cannot
// go); sender is the user of the message's sender, none when unknown, whoever it is (root and this
// process's own user too). The line names that user and counts against that user's budget for
// lines of every format, and the ones held back are counted (platform::systemLogFromPeer).
void ZVTraceFromPeer(std::optional<uid_t> sender, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One log line of the process's own, always (the platform's log call).
void ZVLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes the platform layer's own lines (platform/PlatformLog.h) here: its trace lines as ZVTrace
// lines, its notices as ZVLog lines. Applications call it once at start.
void ZVTakePlatformLog();
