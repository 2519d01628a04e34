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

LogRateLimit& peerLineLimit()
{
    static LogRateLimit limit(LogRateLimit::kBurst, LogRateLimit::kInterval, [] { return peerLineClock()(); });
    return limit;
}

// A peer's text as its line shows it, cut at kLongestPeerText bytes (before a whole UTF-8
// sequence), so that no line another process causes grows beyond kLongestPeerLine whatever its
// caller quoted.
std::string peerLineText(std::string_view text)
{
    static constexpr std::string_view kCutMark = "... (cut)";
    std::string printable = printableLogText(text);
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

void systemLogFromPeer(std::string_view /*kind*/, std::string_view text, std::optional<uid_t> sender)
{
    const LogRateLimit::Admission admission = peerLineLimit().admit(sender);
    const std::string budget = budgetText(sender, admission.shared);
    if (admission.firstHeldBack)
        systemLog("Further similar lines suppressed (" + budget + "; " + std::to_string(LogRateLimit::kBurst)
                  + " pass at once, then one every " + std::to_string(LogRateLimit::kInterval.count() / 1000)
                  + " s); their count follows");
    if (!admission.write)
        return;
    if (admission.suppressed > 0)
        systemLog(std::to_string(admission.suppressed) + " similar lines suppressed (" + budget + ")");
    systemLog(peerLineText(text) + " (" + causerText(sender) + ")");
}

void usePeerLineClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    peerLineClock() = std::move(clock);
}

}  // namespace platform
