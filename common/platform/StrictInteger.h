#pragma once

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

}  // namespace platform
