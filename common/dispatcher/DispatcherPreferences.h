#pragma once

#include <string>

// The preference writers of the service root's root-level commands. Each writes one value into the
// any-user preference domain "com.zerva.drivestead" (current host) and synchronizes it; text that
// is not valid UTF-8 writes nothing. Each returns true when the value was written.

// "KZRLocale" = locale ("Command_SetLocale").
bool SetLocaleToPlist(const std::string& locale);
// key = text ("Command_AddTranslation").
bool AddTranslationToPlist(const std::string& key, const std::string& text);
// "KZREnableLogs" = true when flagText, read as a leading decimal integer (optional white space and
// sign, then digits; none reads as 0), equals 1 ("Command_EnableLogs"). Then switches this
// process's tracing to that value.
bool AddEnableLogsToPlist(const std::string& flagText);

// The domain the writers use.
inline constexpr const char* kDispatcherPreferenceDomain = "com.zerva.drivestead";
