#include "DispatcherPreferences.h"

#include "PreferenceDomain.h"
#include "ZVTrace.h"

#include <cstdint>
#include <limits>

namespace {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[index + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

// A leading decimal integer: white space, an optional sign, digits; 0 when there are none, held at
// the limits on overflow.
long long leadingInteger(const std::string& text)
{
    std::size_t index = 0;
    while (index < text.size() && (text[index] == ' ' || (text[index] >= '\t' && text[index] <= '\r')))
        ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-'))
        negative = text[index++] == '-';
    long long value = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        const int digit = text[index] - '0';
        if (value > (std::numeric_limits<long long>::max() - digit) / 10)
            return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool writePreference(const std::string& key, const platform::PlistPtr& value)
{
    platform::PreferenceDomain domain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any);
    if (domain.setValuePlist(key, value.get()))
        return true;
    ZVTrace("Can't write %s to %s", key.c_str(), domain.filePath().c_str());
    return false;
}

}  // namespace

bool SetLocaleToPlist(const std::string& locale)
{
    if (!isValidUtf8(locale))
        return false;
    return writePreference("KZRLocale", platform::plistNewString(locale));
}

bool AddTranslationToPlist(const std::string& key, const std::string& text)
{
    if (!isValidUtf8(key) || !isValidUtf8(text))
        return false;
    return writePreference(key, platform::plistNewString(text));
}

bool AddEnableLogsToPlist(const std::string& flagText)
{
    const bool enable = leadingInteger(flagText) == 1;
    const bool written = writePreference("KZREnableLogs", platform::plistNewBool(enable));
    ZVEnableTrace(enable);
    return written;
}
