/*
 * Picks a language code from the environment: LANGUAGE is searched entry by entry, then the locale
 * variables in order of precedence, with "en" as the fallback.
 */
#include "PreferredLanguage.h"

#include <cstdlib>

namespace platform {

namespace {

bool isAsciiLetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

std::string_view environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string languageCode(std::string_view localeName)
{
    size_t letters = 0;
    while (letters < localeName.size() && isAsciiLetter(localeName[letters]))
        ++letters;
    constexpr std::string_view kSeparators = "_-.@";
    const bool separated = letters == localeName.size() || kSeparators.find(localeName[letters]) != std::string_view::npos;
    if (letters < 2 || letters > 3 || !separated)
        return std::string();
    std::string code(localeName.substr(0, letters));
    // Setting bit 0x20 lowercases an ASCII letter ('F' 0x46 becomes 'f' 0x66) whatever the locale;
    // the scan above let only letters in.
    for (char& character : code)
        character = static_cast<char>(character | 0x20);
    return code;
}

std::string preferredLanguageCode()
{
    std::string_view languages = environmentValue("LANGUAGE");
    // Entries that name no language are skipped: "C:fr_FR:en" gives "fr".
    while (!languages.empty()) {
        const size_t colon = languages.find(':');
        const std::string code = languageCode(languages.substr(0, colon));
        if (!code.empty())
            return code;
        languages = colon == std::string_view::npos ? std::string_view() : languages.substr(colon + 1);
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const std::string_view locale = environmentValue(name);
        if (!locale.empty()) {
            const std::string code = languageCode(locale);
            // The first variable that is set decides, even when it names no language: LC_ALL=C
            // with LANG=fr_FR gives "en", not "fr".
            return code.empty() ? "en" : code;
        }
    }
    return "en";
}

}  // namespace platform
