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

// One line that sender's message caused: it names that user and counts against that user's budget
// (see platform::systemLogFromPeer).
void logFormattedFromPeer(std::optional<uid_t> sender, const char* format, va_list arguments)
{
    if (!format)
        return;
    if (const auto text = platform::formattedText(cFormat(format).c_str(), arguments))
        platform::systemLogFromPeer(format, *text, sender);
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
    logFormatted(format, arguments);
    va_end(arguments);
}

void ZVTraceFromPeer(std::optional<uid_t> sender, const char* format, ...)
{
    if (!gZVIsTraceEnabled)
        return;
    va_list arguments;
    va_start(arguments, format);
    logFormattedFromPeer(sender, format, arguments);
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
