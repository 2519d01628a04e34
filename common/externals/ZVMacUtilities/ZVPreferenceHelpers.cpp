/*
 * Stores strings in a nested dictionary of a preference domain, reads one boolean preference and
 * prepares a support folder. Readers take a fresh copy of the domain's content and step down
 * through dictionaryFor, where a missing level ends as null. The writer walks the same path with
 * ensureDictionary inside the callback of updatePlist, so missing levels are created in the very
 * content being updated.
 */
#include "ZVPreferenceHelpers.h"

#include "platform/PreferenceDomain.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <filesystem>

namespace {

constexpr const char* kStoreDomain = "com.zerva.eventsactions.launcher";

platform::PreferenceDomain store()
{
    return platform::PreferenceDomain(kStoreDomain, platform::PreferenceUser::Current);
}

// The dictionary under key in dictionary; null when absent or of another type.
plist_t dictionaryFor(plist_t dictionary, const std::string& key)
{
    return platform::plistDictItemOfType(dictionary, key, PLIST_DICT);
}

// The dictionary under key in dictionary, put there (replacing a value of another type) when
// missing.
plist_t ensureDictionary(plist_t dictionary, const std::string& key)
{
    if (const plist_t found = dictionaryFor(dictionary, key))
        return found;
    platform::plistDictSet(dictionary, key, platform::plistNewDictionary());
    // Fetched again from the tree, because the new dictionary was only a temporary handed to
    // plistDictSet.
    return dictionaryFor(dictionary, key);
}

}  // namespace

bool HasDevice(const std::string& deviceId)
{
    const platform::PlistPtr content = store().readPlist();
    return dictionaryFor(content.get(), deviceId) != nullptr;
}

bool SetKey(const std::string& deviceId, const std::string& eventName, const std::string& key,
    const std::string& value)
{
    return store().updatePlist([&](plist_t content) {
        const plist_t device = ensureDictionary(content, deviceId);
        const plist_t event = ensureDictionary(device, eventName);
        platform::plistDictSet(event, key, platform::PlistPtr(plist_new_string(value.c_str())));
    });
}

std::string GetKey(const std::string& deviceId, const std::string& eventName, const std::string& key)
{
    // Must outlive the lookups below: event points into this tree until its text has been copied
    // out.
    const platform::PlistPtr content = store().readPlist();
    const plist_t event = dictionaryFor(dictionaryFor(content.get(), deviceId), eventName);
    return platform::plistStringValue(platform::plistDictItem(event, key));
}

bool ShouldOpenKZR()
{
    const platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
    return platform::plistBoolValue(domain.valuePlist("OpenKZROnNewDevice").get(), true);
}

std::optional<std::string> userApplicationSupportDir()
{
    const std::string path = platform::systemPath("/Library/Application Support/Zerva/Drivestead");
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Catches a path that exists but is no folder. When is_directory itself fails it also answers
    // false, so the log line then gives not_a_directory instead of that error.
    if (!error && !std::filesystem::is_directory(path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        platform::systemLog("*** Problems creating '" + path + "' : " + error.message());
        return std::nullopt;
    }
    return path;
}
