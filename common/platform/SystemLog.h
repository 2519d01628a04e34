#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The platform's log call: one line with the date and time, the process name and id in front,
// written to standard error in a single write so that lines of several threads or processes
// never interleave.
namespace platform {

// The most bytes of one quoted text that a log line shows (logQuote).
inline constexpr std::size_t kLogQuoteLimit = 256;

// Writes "YYYY-MM-DD HH:MM:SS.mmm name[pid] text\n" to standard error, text as
// printableLogText makes it. When standard error is a log file of limited size
// (platform/LogFile.h), a full file is renewed first. Never fails towards the caller.
void systemLog(std::string_view text);

// The longest text of a line that another process's message causes, as the line shows it: two
// quoted texts (logQuote) of at most kLogQuoteLimit bytes, each byte escaped in at most four
// characters and followed by its length, and the line's own words. systemLogFromPeer cuts a longer
// text there.
inline constexpr std::size_t kLongestPeerText = 2 * (4 * kLogQuoteLimit + 24) + 160;

// What a line that another process's message causes may bring beyond its text, each line with its
// date and process (a program name of up to 40 bytes): its own date and process and its causer's
// name, the count line of held-back lines of its kind that may come before it, and the notice of its
// kind and the notice of its user's budget of all kinds that may follow it (each notice follows a
// line of its budget that was written). The budgets take what is written; this is the most, for
// their bounds.
inline constexpr std::size_t kPeerLineAllowance = 960;

// The most one line another process's message causes costs, with what may come with it.
inline constexpr std::size_t kLongestPeerLine = kLongestPeerText + kPeerLineAllowance;

// The budget of all kinds of lines of one causing user: what one kind alone may take at its pace
// (60 lines at once, then one every 15 s, of at most kLongestPeerLine each) never empties it, and
// what one user causes in an hour, in their own budget and in the one of unknown cause together,
// with the notices that may follow when it is empty, stays below the trace file's size
// (platform/LogFile.h: renewed at 2 MiB).
inline constexpr std::uint64_t kPeerBytesAtOnce = 192 * 1024;
inline constexpr std::uint64_t kPeerBytesPerSecond = 216;

// systemLog for a line that a message caused; sender is the user of the message's sender (none
// when unknown), whoever it is: root and this process's own user too. Lines that no message caused
// (the process's own) are written with systemLog and never held back. The line ends with its
// causer's name ("(caused by user 65534)") and passes the process's LogRateLimit: one budget per
// causing user and kind of line (kind, a fixed text of the code: a format, or a name the caller
// gives), 60 lines at once and then one every 15 s, and over all kinds of that user a budget of
// bytes (kPeerBytesAtOnce, then kPeerBytesPerSecond; a line costs the bytes written for it, with
// its count and its notices). So a flood of one kind never holds back another kind of the same user nor
// any line of another user, directly or through the programs of others that answer it; and however
// many kinds a user can make, what they cause in their own budget and in the one of unknown cause
// stays below 2.08 MB an hour, less than the 2 MiB (2.10 MB) at which the trace file is renewed
// (one older file kept): no user can renew it within an hour. A text longer than kLongestPeerText is
// cut there, with "... (cut)". The first line of a kind held back writes one line "Further similar
// lines suppressed (caused by user 65534; kind ...; ...)", the first one the user's budget of all
// kinds holds back one line "Further lines suppressed (caused by user 65534; ...)"; the next line
// of a kind written comes after one line "N similar lines suppressed (caused by user 65534)".
void systemLogFromPeer(std::string_view kind, std::string_view text, std::optional<uid_t> sender);

// systemLogFromPeer for a line of the program's own format that a message made it write (a
// program's answer to what the service told it): budgeted in the same way, but written as the
// program writes it, without its causer's name (the notice and count lines name them).
void systemLogCausedBy(std::string_view kind, std::string_view text, std::optional<uid_t> cause);

// Gives the limit of systemLogFromPeer this clock from now on, for tests that move time themselves.
// Call it before any other thread writes lines.
void usePeerLineClock(std::function<std::chrono::steady_clock::time_point()> clock);

// What escapedControlCharacters does with a tab: keeps it (the program's own formats write real
// tabs) or escapes it as "\t" (text quoted from elsewhere, so that it cannot push the rest of its
// line out of sight).
enum class Tabs { Keep, Escape };

// text for one log line: one final line end dropped, every other control character but the tab
// escaped (escapedControlCharacters), so that text quoted from another process can never start a
// line of its own or steer a terminal. A tab can do neither and stays a tab, as the program's own
// formats write it; quoted text has its tabs escaped already (logQuote).
std::string printableLogText(std::string_view text);

// text with every control character but the tab (and the tab too with Tabs::Escape) written as an
// escape: line ends, tabs, escapes and DEL as in C ("\n", "\r", "\t", "\x1b"), the C1 controls and
// the line and paragraph separators by their code point ("\u0085", "\u2028"), and each byte that is
// not part of well-formed UTF-8 as "\xNN".
std::string escapedControlCharacters(std::string_view text, Tabs tabs = Tabs::Keep);

// Outside text (a name, command or argument another process sent) as a log line quotes it: at
// most limit bytes of it, cut before a whole UTF-8 sequence, followed by "... (N bytes)" with its
// full length when it was longer; escaped as escapedControlCharacters does with Tabs::Escape.
std::string logQuote(std::string_view text, std::size_t limit = kLogQuoteLimit);

// The short name of this process as the log line shows it (the last component of the
// executable's path).
std::string_view processName();

}  // namespace platform
