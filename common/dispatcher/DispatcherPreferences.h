#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The preference writers of the service root's root-level commands. Each writes one value into the
// any-user preference domain "com.zerva.drivestead" (current host) and synchronizes it. Every local
// user may send these commands and root owns the domain, so the text writers accept only what the
// device list sends and refuse anything else with one trace line, charged to the sender (the user
// of the message's sender, none when unknown), writing nothing. Each returns true when the value was
// written.

// The keys of the alert texts that the device list translates, the only keys a translation may set.
inline constexpr std::array<std::string_view, 6> kTranslationKeys = {
    "%s notification", "Overheating", "Ok", "Not used", "Synchronizing", "Failing",
};
// The longest translated text accepted, in bytes of UTF-8.
inline constexpr std::size_t kMaxTranslationBytes = 1024;
// The longest language tag accepted, in bytes.
inline constexpr std::size_t kMaxLanguageTagBytes = 35;

// True for a language tag as the device list sends it: 1 to kMaxLanguageTagBytes ASCII letters,
// digits, '-' or '_'.
bool isLanguageTag(std::string_view text);

// "KZRLocale" = locale ("Command_SetLocale"); locale must be a language tag.
bool SetLocaleToPlist(const std::string& locale, std::optional<uid_t> sender);
// key = text ("Command_AddTranslation"); key must be one of kTranslationKeys, text valid UTF-8 of
// at most kMaxTranslationBytes.
bool AddTranslationToPlist(const std::string& key, const std::string& text, std::optional<uid_t> sender);
// "KZREnableLogs" = flagText ("Command_EnableLogs") read as a number (ZVIntValue: leading white
// space, an optional sign, the digits up to the first other character, 0 when none) equal to 1;
// any other text stores false. Then switches this process's tracing to that value.
bool AddEnableLogsToPlist(const std::string& flagText);

// The domain the writers use.
inline constexpr const char* kDispatcherPreferenceDomain = "com.zerva.drivestead";
