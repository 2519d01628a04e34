#include "ZVTrace.h"

#include "platform/PlatformLog.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The log's name: the stored one, else the program's own name (never an empty ".log").
std::string logFileName()
{
    if (gLogFileName[0] != '\0')
        return gLogFileName;
    return std::string(platform::processName());
}

void appendStandardErrorToLogFile()
{
    const std::string path = platform::homePath("Library/Logs/" + logFileName() + ".log");
    // A link in the log's place is never followed, and only a file of our own is written.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return;
    }
    // A log file left readable by others from earlier is made owner-only too.
    if ((info.st_mode & 077) != 0)
        fchmod(fd, 0600);
    if (fd != STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    } else {
        // Standard error was closed and the log took its place: child processes inherit it.
        fcntl(fd, F_SETFD, 0);
    }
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
        appendStandardErrorToLogFile();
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
