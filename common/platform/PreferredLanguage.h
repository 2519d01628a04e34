#pragma once

#include <string>
#include <string_view>

// The user's preferred interface language, as the environment of the session states it.
namespace platform {

// The language code of a locale name or language tag: its leading two or three ASCII letters,
// lowercased, when a separator ("_", "-", ".", "@") or the end follows them ("fr" for "fr_FR.UTF-8"
// and "fr-FR"); empty when it names no language ("", "C", "C.UTF-8", "POSIX").
std::string languageCode(std::string_view localeName);

// The code of the first preferred language: the first entry of LANGUAGE (a list separated by
// ":") that names a language, else the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty; "en" when none of them names one. Read at each call; any thread.
std::string preferredLanguageCode();

}  // namespace platform
