#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

// The log lines of the platform layer itself, handed to a hook that the application sets.
//
// The platform cannot know the application's trace log (that lives above it), so its pieces report
// here: trace lines, wanted only while the application traces, and notices, wanted always. An
// application sets the hook once at start to its own log. Until then, and after setLogHook(nullptr),
// notices go to systemLog() and trace lines are dropped. Any thread may log; the hook is called on
// the logging thread.
namespace platform {

enum class LogLevel { Trace, Notice };

using LogHook = void (*)(LogLevel level, std::string_view line);

// Sets the hook every later line goes to; nullptr restores the default.
void setLogHook(LogHook hook);

// One line, formatted as printf does (nothing for a broken format).
void logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text printf would write for format and arguments; none for a null or broken format.
std::optional<std::string> formattedText(const char* format, va_list arguments);

}  // namespace platform
