#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

// Numbers and truth values read from reply texts, with the platform's rules.
//
// A number: leading white space skipped, an optional "+" or "-", then the decimal digits up to the
// first other character; 0 when there are none; a value beyond the target's range gives the
// nearest limit. A truth value: true when the first character after leading white space (and
// after an optional sign followed by zeros) is "Y", "y", "T", "t" or a digit from 1 to 9.
// The UTF-8 forms below skip ASCII white space; the UTF-16 forms (qt/ZVNSStringAdditions.h)
// skip every Unicode white space character.

int ZVIntValue(std::string_view text);
long long ZVLongLongValue(std::string_view text);
bool ZVBoolValue(std::string_view text);

namespace ZVDecimalTextDetail {

// White space of one code unit: ASCII for 8-bit units (bytes above 0x7F belong to multi-byte
// characters), Unicode White_Space for 16-bit units.
template <typename Char>
constexpr bool isWhiteSpace(Char unit)
{
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(unit));
    if (u <= 0x7F)
        return u == ' ' || (u >= 0x09 && u <= 0x0D);
    if constexpr (sizeof(Char) == 1) {
        return false;
    } else {
        return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028
            || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
    }
}

template <typename Char>
const Char* skipWhiteSpace(const Char* p, const Char* end)
{
    while (p != end && isWhiteSpace(*p))
        ++p;
    return p;
}

template <typename Char>
long long scanDecimal(const Char* p, const Char* end, long long lowest, long long highest)
{
    p = skipWhiteSpace(p, end);
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    constexpr unsigned long long saturated = ULLONG_MAX;
    unsigned long long magnitude = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        magnitude = magnitude > (saturated - digit) / 10 ? saturated : magnitude * 10 + digit;
    }
    if (negative) {
        const unsigned long long limit = static_cast<unsigned long long>(-(lowest + 1)) + 1;
        return magnitude >= limit ? lowest : -static_cast<long long>(magnitude);
    }
    return magnitude > static_cast<unsigned long long>(highest) ? highest : static_cast<long long>(magnitude);
}

template <typename Char>
bool scanTruth(const Char* p, const Char* end)
{
    p = skipWhiteSpace(p, end);
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    while (p != end && *p == '0')
        ++p;
    if (p == end)
        return false;
    return *p == 'Y' || *p == 'y' || *p == 'T' || *p == 't' || (*p >= '1' && *p <= '9');
}

}  // namespace ZVDecimalTextDetail
