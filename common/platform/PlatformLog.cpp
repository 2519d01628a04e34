/*
 * Formats printf-style calls into finished lines and hands each to one process-wide hook, which
 * starts out null. Formatting comes before the hook is looked up, so a trace line costs its
 * formatting even when defaultHook then drops it.
 */
#include "PlatformLog.h"

#include "SystemLog.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

std::atomic<LogHook> gHook { nullptr };

void defaultHook(LogLevel level, std::string_view line)
{
    if (level == LogLevel::Notice)
        systemLog(line);
}

void logFormatted(LogLevel level, const char* format, va_list arguments)
{
    const std::optional<std::string> line = formattedText(format, arguments);
    if (!line)
        return;
    // Loaded once, so the null test and the call see the same pointer even if setLogHook runs in
    // between.
    const LogHook hook = gHook.load();
    (hook ? hook : defaultHook)(level, *line);
}

}  // namespace

void setLogHook(LogHook hook)
{
    gHook.store(hook);
}

void logTrace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logFormatted(LogLevel::Trace, format, arguments);
    va_end(arguments);
}

void logNotice(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logFormatted(LogLevel::Notice, format, arguments);
    va_end(arguments);
}

std::optional<std::string> formattedText(const char* format, va_list arguments)
{
    if (!format)
        return std::nullopt;
    va_list measure;
    // The measuring pass uses up its list, so it gets a copy and arguments stays unread for the
    // second pass.
    va_copy(measure, arguments);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return std::nullopt;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace platform
