#include "DispatcherPreferences.h"

#include "ZVMacUtilities/ZVDecimalText.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PreferenceDomain.h"
#include "platform/Utf8Text.h"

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

bool SetLocaleToPlist(const std::string& locale)
{
    if (!platform::isUTF8Text(locale))
        return false;
    return writePreference("KZRLocale", platform::plistNewString(locale));
}

bool AddTranslationToPlist(const std::string& key, const std::string& text)
{
    if (!platform::isUTF8Text(key) || !platform::isUTF8Text(text))
        return false;
    return writePreference(key, platform::plistNewString(text));
}

bool AddEnableLogsToPlist(const std::string& flagText)
{
    const bool enable = ZVLongLongValue(flagText) == 1;
    const bool written = writePreference("KZREnableLogs", platform::plistNewBool(enable));
    ZVEnableTrace(enable);
    return written;
}
