#include "SystemLog.h"

#include "DescriptorIO.h"
#include "LogFile.h"
#include "LogRateLimit.h"
#include "Utf8Text.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

extern char* program_invocation_short_name;

namespace platform {

namespace {

void appendEscape(std::string& printable, const char* format, unsigned value)
{
    char escape[8];
    snprintf(escape, sizeof escape, format, value);
    printable += escape;
}

// A code point that must not reach a log line as it is: C0 (but the tab, unless tabs is Escape), DEL,
// C1, line and paragraph separators.
bool isControlCharacter(char32_t codePoint, Tabs tabs)
{
    return (codePoint < 0x20 && (codePoint != '\t' || tabs == Tabs::Escape)) || (codePoint >= 0x7f && codePoint <= 0x9f)
        || codePoint == 0x2028 || codePoint == 0x2029;
}

// The clock of systemLogFromPeer's limit (usePeerLineClock).
LogRateLimit::Clock& peerLineClock()
{
    static LogRateLimit::Clock clock = &std::chrono::steady_clock::now;
    return clock;
}

// One kind alone, at its pace and at its longest lines, never empties its user's budget of bytes.
static_assert(LogRateLimit::kBurst * kLongestPeerLine <= kPeerBytesAtOnce);
static_assert(kLongestPeerLine * 1000 <= kPeerBytesPerSecond * LogRateLimit::kInterval.count());
// A user's budget goes below empty by at most the notices and the count that follow its last line
// (one notice per kind kept apart and their shared bucket, one of the budget, one count): one user's
// own budget and the one of unknown cause together write less than the log file holds in an hour.
static_assert(2 * (kPeerBytesAtOnce + 3600 * kPeerBytesPerSecond + (LogRateLimit::kMaximumKinds + 2) * kPeerLineAllowance)
              < kLogFileLimit);

LogRateLimit& peerLineLimit()
{
    static LogRateLimit limit(
        LogRateLimit::Limits { .causerBurstBytes = kPeerBytesAtOnce, .causerBytesPerSecond = kPeerBytesPerSecond },
        [] { return peerLineClock()(); });
    return limit;
}

// The most bytes of a kind that its notice shows.
constexpr std::size_t kKindShown = 32;

// A peer's text as its line shows it, cut at kLongestPeerText bytes (before a whole UTF-8
// sequence), so that no line another process causes grows beyond kLongestPeerLine whatever its
// caller quoted.
std::string peerLineText(std::string_view text)
{
    static constexpr std::string_view kCutMark = "... (cut)";
    // Each byte is written as one character at least: what lies beyond kLongestPeerText is cut anyway.
    std::string printable = printableLogText(text.substr(0, kLongestPeerText + 1));
    if (printable.size() > kLongestPeerText) {
        printable.resize(utf8PrefixLength(printable, kLongestPeerText - kCutMark.size()));
        printable += kCutMark;
    }
    return printable;
}

// Who caused a line, as the line names them.
std::string causerText(std::optional<uid_t> sender)
{
    return sender ? "caused by user " + std::to_string(*sender) : std::string("caused by an unknown user");
}

// Whose lines a budget holds: the causer's own, or those of every user beyond the ones kept apart.
std::string budgetText(std::optional<uid_t> sender, bool shared)
{
    if (shared)
        return "caused by users beyond the " + std::to_string(LogRateLimit::kMaximumCausers) + " counted apart";
    return causerText(sender);
}

}  // namespace

std::string_view processName()
{
    return program_invocation_short_name ? program_invocation_short_name : "";
}

std::string printableLogText(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return escapedControlCharacters(text);
}

std::string escapedControlCharacters(std::string_view text, Tabs tabs)
{
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        const std::optional<char32_t> codePoint = decodeUTF8(text, index);
        if (!codePoint) {
            appendEscape(printable, "\\x%02x", static_cast<unsigned char>(text[index++]));
            continue;
        }
        if (!isControlCharacter(*codePoint, tabs)) {
            printable.append(text, start, index - start);
            continue;
        }
        switch (*codePoint) {
        case '\n': printable += "\\n"; break;
        case '\r': printable += "\\r"; break;
        case '\t': printable += "\\t"; break;
        default:
            appendEscape(printable, *codePoint < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(*codePoint));
        }
    }
    return printable;
}

std::string logQuote(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return escapedControlCharacters(text, Tabs::Escape);
    // No sequence is cut; where none starts near the limit the bytes are escaped one by one anyway.
    const std::size_t cut = utf8PrefixLength(text, limit);
    return escapedControlCharacters(text.substr(0, cut), Tabs::Escape) + "... (" + std::to_string(text.size())
        + " bytes)";
}

void systemLog(std::string_view text)
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t stampLength = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::string line;
    line.reserve(text.size() + 64);
    line.append(stamp, stampLength);
    char detail[64];
    snprintf(detail, sizeof detail, ".%03ld ", static_cast<long>(now.tv_usec / 1000));
    line += detail;
    line += processName();
    snprintf(detail, sizeof detail, "[%ld] ", static_cast<long>(getpid()));
    line += detail;
    line += printableLogText(text);
    line += '\n';

    const int savedErrno = errno;
    if (makeRoomInLogFile(line.size()))
        writeAll(STDERR_FILENO, line);
    errno = savedErrno;
}

namespace {

// The bytes that systemLog writes for printable (text as printableLogText made it): the date and
// time, the process's name and id, the text and the line's end.
std::size_t logLineSize(std::string_view printable)
{
    static constexpr std::size_t kStamp = std::string_view("YYYY-MM-DD HH:MM:SS.mmm ").size();
    return kStamp + processName().size() + std::to_string(getpid()).size() + std::string_view("[] ").size()
        + printable.size() + 1;
}

// Writes one line that comes with a line of causer's (a notice, a count) and charges it to causer.
void logChargedTo(std::optional<uid_t> causer, const std::string& text)
{
    systemLog(text);
    peerLineLimit().charge(causer, logLineSize(printableLogText(text)));
}

// A line that sender's message caused, through the budget of sender and kind; named: the line
// itself ends with its causer's name.
void logCaused(std::string_view kind, std::string_view text, std::optional<uid_t> sender, bool named)
{
    std::string line = peerLineText(text);
    if (named)
        line += " (" + causerText(sender) + ")";
    const LogRateLimit::Admission admission = peerLineLimit().admit(sender, kind, logLineSize(line));
    const std::string budget = budgetText(sender, admission.shared);
    if (admission.firstHeldBack)
        logChargedTo(sender, "Further similar lines suppressed (" + budget + "; kind " + logQuote(kind, kKindShown)
                                 + "; " + std::to_string(LogRateLimit::kBurst) + " pass at once, then one every "
                                 + std::to_string(LogRateLimit::kInterval.count() / 1000) + " s); their count follows");
    if (admission.firstOverBudget)
        logChargedTo(sender, "Further lines suppressed (" + budget + "; over the budget of all their lines, "
                                 + std::to_string(kPeerBytesAtOnce) + " bytes at once, then "
                                 + std::to_string(kPeerBytesPerSecond) + " a second); their counts follow");
    if (!admission.write)
        return;
    if (admission.suppressed > 0)
        logChargedTo(sender, std::to_string(admission.suppressed) + " similar lines suppressed (" + budget + ")");
    systemLog(line);
}

}  // namespace

void systemLogFromPeer(std::string_view kind, std::string_view text, std::optional<uid_t> sender)
{
    logCaused(kind, text, sender, true);
}

void systemLogCausedBy(std::string_view kind, std::string_view text, std::optional<uid_t> cause)
{
    logCaused(kind, text, cause, false);
}

void usePeerLineClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    peerLineClock() = std::move(clock);
}

}  // namespace platform
