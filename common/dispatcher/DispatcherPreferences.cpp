/*
 * Stores the locale, the alert translations and the logging switch, one value a call, in a single
 * any-user preference domain. The two text writers test their input first and return before the
 * domain is opened when they refuse it, tracing sizes instead of the refused text. A value that
 * passes goes through writePreference, whose result the caller gets back.
 */
#include "DispatcherPreferences.h"

#include "ZVMacUtilities/ZVDecimalText.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PreferenceDomain.h"
#include "platform/Utf8Text.h"

#include <algorithm>

namespace {

bool writePreference(const std::string& key, const platform::PlistPtr& value)
{
    platform::PreferenceDomain domain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any);
    if (domain.setValuePlist(key, value.get()))
        return true;
    ZVTrace("Can't write %s to %s", key.c_str(), domain.filePath().c_str());
    return false;
}

}  // namespace

bool isLanguageTag(std::string_view text)
{
    // Explicit ASCII ranges give the same answer in every process locale, which isalnum would not,
    // and they turn down each byte of a multi-byte UTF-8 character.
    return !text.empty() && text.size() <= kMaxLanguageTagBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

bool SetLocaleToPlist(const std::string& locale, std::optional<uid_t> sender)
{
    if (!isLanguageTag(locale)) {
        ZVTraceFromPeer(sender, "Refused a locale that is not a language tag (%zu bytes)", locale.size());
        return false;
    }
    return writePreference("KZRLocale", platform::plistNewString(locale));
}

bool AddTranslationToPlist(const std::string& key, const std::string& text, std::optional<uid_t> sender)
{
    if (std::find(kTranslationKeys.begin(), kTranslationKeys.end(), key) == kTranslationKeys.end()) {
        ZVTraceFromPeer(sender, "Refused a translation for a key that is not an alert text (%zu bytes)",
                        key.size());
        return false;
    }
    // The length is tested first, so the UTF-8 check reads at most 1024 bytes.
    if (text.size() > kMaxTranslationBytes || !platform::isUTF8Text(text)) {
        ZVTraceFromPeer(sender, "Refused the translation of %s: %zu bytes, at most %zu of UTF-8 are taken",
                        key.c_str(), text.size(), kMaxTranslationBytes);
        return false;
    }
    return writePreference(key, platform::plistNewString(text));
}

bool AddEnableLogsToPlist(const std::string& flagText)
{
    // Any text reads as a boolean, so none is refused; only a number equal to 1 switches logging on.
    const bool enable = ZVIntValue(flagText) == 1;
    // Tracing follows the request even when the write fails; the result speaks of the write alone.
    const bool written = writePreference("KZREnableLogs", platform::plistNewBool(enable));
    ZVEnableTrace(enable);
    return written;
}
