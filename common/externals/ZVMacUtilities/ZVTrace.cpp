#include "ZVTrace.h"

#include "platform/LogFile.h"
#include "platform/PlatformLog.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> gZVIsTraceEnabled { false };
char gLogFileName[256] = "";
// The cause of the lines ZVTrace writes on this thread now, if any.
thread_local const ZVTraceCause* tCause = nullptr;

// "%@" becomes "%s"; every other directive is left for vsnprintf.
std::string cFormat(const char* format)
{
    std::string result;
    for (const char* p = format; *p; ++p) {
        result += *p;
        if (*p == '%') {
            if (p[1] == '@') {
                result += 's';
                ++p;
            } else if (p[1] == '%') {
                result += '%';
                ++p;
            }
        }
    }
    return result;
}

// How a line that a message caused is written: naming its causer (ZVTraceFromPeer), or in the
// program's own words (ZVTrace under a ZVTraceCause).
enum class Causer { Named, Unnamed };

// One line that sender's message caused: it counts against the budget of that user and the format
// (see platform::systemLogFromPeer).
void logFormattedFromPeer(std::optional<uid_t> sender, Causer causer, const char* format, va_list arguments)
{
    if (!format)
        return;
    const auto text = platform::formattedText(cFormat(format).c_str(), arguments);
    if (!text)
        return;
    if (causer == Causer::Named)
        platform::systemLogFromPeer(format, *text, sender);
    else
        platform::systemLogCausedBy(format, *text, sender);
}

// One line of the process's own, never held back.
void logFormatted(const char* format, va_list arguments)
{
    if (!format)
        return;
    if (const auto text = platform::formattedText(cFormat(format).c_str(), arguments))
        platform::systemLog(*text);
}

// The platform layer's lines: its trace lines follow the switch, its notices are always written.
void logPlatformLine(platform::LogLevel level, std::string_view line)
{
    if (level == platform::LogLevel::Trace && !gZVIsTraceEnabled)
        return;
    platform::systemLog(line);
}

}  // namespace

const char* ZVGetLogFileName(const char* logName)
{
    if (logName) {
        strncpy(gLogFileName, logName, sizeof gLogFileName - 1);
        gLogFileName[sizeof gLogFileName - 1] = '\0';
    }
    return gLogFileName;
}

void ZVEnableTrace(bool on)
{
    gZVIsTraceEnabled = on;
    if (on)
        platform::appendStandardErrorToLogFile(platform::homePath("Library/Logs/" + std::string(gLogFileName) + ".log"));
}

bool ZVIsTraceEnabled()
{
    return gZVIsTraceEnabled;
}

void ZVTrace(const char* format, ...)
{
    if (!gZVIsTraceEnabled)
        return;
    va_list arguments;
    va_start(arguments, format);
    if (tCause)
        logFormattedFromPeer(tCause->sender(), Causer::Unnamed, format, arguments);
    else
        logFormatted(format, arguments);
    va_end(arguments);
}

ZVTraceCause::ZVTraceCause(std::optional<uid_t> sender)
    : mOuter(tCause)
    , mSender(sender)
{
    tCause = this;
}

ZVTraceCause::~ZVTraceCause()
{
    tCause = mOuter;
}

void ZVTraceFromPeer(std::optional<uid_t> sender, const char* format, ...)
{
    if (!gZVIsTraceEnabled)
        return;
    va_list arguments;
    va_start(arguments, format);
    logFormattedFromPeer(sender, Causer::Named, format, arguments);
    va_end(arguments);
}

void ZVLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logFormatted(format, arguments);
    va_end(arguments);
}

void ZVTakePlatformLog()
{
    platform::setLogHook(logPlatformLine);
}
