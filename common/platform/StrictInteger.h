#pragma once

#include <sys/types.h>

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace platform {

// The integer that text spells in base and nothing else: digits, with one leading "-" only for a
// signed type; no blank, no "+", no other character around them. None when the text is anything
// else or the value does not fit in Integer.
template <typename Integer>
std::optional<Integer> parseStrictInteger(std::string_view text, int base = 10)
{
    static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>);
    Integer value {};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// A process id as the system writes it (a /proc entry, a tool's pid field): the strict decimal
// form of a number above 0. None for anything else.
inline std::optional<pid_t> parseProcessId(std::string_view text)
{
    const auto pid = parseStrictInteger<pid_t>(text);
    return pid && *pid > 0 ? pid : std::nullopt;
}

}  // namespace platform
