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

// One log line while tracing is on; nothing at all otherwise. A line of the process's own (no
// message caused it: a start, a user's own change) is never held back. While a ZVTraceCause lives on
// the calling thread, the line is that cause's doing: it counts against the budget of the cause's
// user and its format (platform::systemLogCausedBy), and is written as the format makes it, with no
// causer's name; what is held back is counted.
void ZVTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For its life, the lines ZVTrace writes on this thread are caused by a message whose sender is
// sender (none when the transport does not know it): the client root sets one while it dispatches a
// received message, so that what another user makes a program write (root's status item reading
// every drive again at each of their renames) stays within that budget. Causes nest; the inner one
// counts.
class ZVTraceCause {
public:
    explicit ZVTraceCause(std::optional<uid_t> sender);
    ~ZVTraceCause();
    ZVTraceCause(const ZVTraceCause&) = delete;
    ZVTraceCause& operator=(const ZVTraceCause&) = delete;

    const std::optional<uid_t>& sender() const { return mSender; }

private:
    const ZVTraceCause* const mOuter;
    const std::optional<uid_t> mSender;
};

// ZVTrace for a line that a message caused (a refusal, a dropped message, an answer that cannot
// go); sender is the user of the message's sender, none when unknown, whoever it is (root and this
// process's own user too). The line names that user and counts against the budget of that user and
// the format, and the ones held back are counted (platform::systemLogFromPeer).
void ZVTraceFromPeer(std::optional<uid_t> sender, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One log line of the process's own, always (the platform's log call).
void ZVLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes the platform layer's own lines (platform/PlatformLog.h) here: its trace lines as ZVTrace
// lines, its notices as ZVLog lines. Applications call it once at start.
void ZVTakePlatformLog();
