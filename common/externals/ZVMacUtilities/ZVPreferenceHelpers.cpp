#include "ZVPreferenceHelpers.h"

#include "PreferenceDomain.h"
#include "SystemLog.h"
#include "SystemRoot.h"

#include <filesystem>
#include <memory>

namespace {

constexpr const char* kStoreDomain = "com.zerva.eventsactions.launcher";

platform::PreferenceDomain store()
{
    return platform::PreferenceDomain(kStoreDomain, platform::PreferenceUser::Current);
}

// The dictionary under key in dictionary; null when absent or of another type.
PList::Dictionary* dictionaryFor(PList::Dictionary& dictionary, const std::string& key)
{
    const auto found = dictionary.Find(key);
    if (found == dictionary.End() || !found->second || found->second->GetType() != PLIST_DICT)
        return nullptr;
    return static_cast<PList::Dictionary*>(found->second);
}

}  // namespace

bool HasDevice(const std::string& deviceId)
{
    const auto content = store().read();
    return dictionaryFor(*content, deviceId) != nullptr;
}

bool SetKey(const std::string& deviceId, const std::string& eventName, const std::string& key,
    const std::string& value)
{
    return store().update([&](PList::Dictionary& content) {
        PList::Dictionary device;
        if (PList::Dictionary* old = dictionaryFor(content, deviceId))
            device = *old;
        PList::Dictionary event;
        if (PList::Dictionary* old = dictionaryFor(device, eventName))
            event = *old;
        event.Set(key, PList::String(value));
        device.Set(eventName, event);
        content.Set(deviceId, device);
    });
}

std::string GetKey(const std::string& deviceId, const std::string& eventName, const std::string& key)
{
    const auto content = store().read();
    PList::Dictionary* device = dictionaryFor(*content, deviceId);
    PList::Dictionary* event = device ? dictionaryFor(*device, eventName) : nullptr;
    if (!event)
        return std::string();
    const auto found = event->Find(key);
    return platform::plistString(found == event->End() ? nullptr : found->second);
}

bool ShouldOpenKZR()
{
    const platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
    const auto value = domain.value("OpenKZROnNewDevice");
    return platform::plistBool(value.get(), true);
}

std::optional<std::string> userApplicationSupportDir()
{
    const std::string path = platform::systemPath("/Library/Application Support/Zerva/Drivestead");
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!error && !std::filesystem::is_directory(path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        platform::systemLog("*** Problems creating '" + path + "' : " + error.message());
        return std::nullopt;
    }
    return path;
}
