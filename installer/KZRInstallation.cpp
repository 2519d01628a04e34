#include "KZRInstallation.h"

#include "KZRAccounts.h"
#include "platform/Accounts.h"
#include "platform/SystemRoot.h"

#include <sys/stat.h>

#include <vector>

KZRInstallation::KZRInstallation()
{
    addComponentMethod("check_erase_zervaScsikext", &KZRInstallation::check_erase_zervaScsikext);
}

KZRInstallation& KZRInstallation::sharedInstaller()
{
    static KZRInstallation* gSharedInstaller = new KZRInstallation;
    return *gSharedInstaller;
}

std::vector<KZRComponent> KZRInstallation::filesList() const
{
    return {
        { "libjmUsbScsi", "/usr/lib/libjmUsbScsi.dylib", "root", "wheel", 0755 },
        { "zerva_kz_service", "/Library/Application Support/Zerva/Drivestead/zerva_kz_service", "root", "admin", 0775 },
        { "service_plist", "/Library/LaunchDaemons/com.zerva.drivestead.service.plist", "root", "wheel", 0644 },
        { "zerva_ea_launcher_agent", "/Library/Application Support/Zerva/Drivestead/zerva_ea_launcher_agent", "root", "admin", 0775 },
        { "launcher_agent_plist", "/Library/LaunchAgents/com.zerva.eventsactions.launcher.agent.plist", "root", "wheel", 0644 },
        { "oxfordkext", "/System/Library/Extensions/OxsemiDeviceType00.kext", "root", "wheel", 0755 },
        { "zervakext", "/System/Library/Extensions/Zerva_RemoteComms.kext", "root", "wheel", 0755 },
        { "zervaScsikext", "/System/Library/Extensions/ZervaScsiType00.kext", "root", "wheel", 0755 },
        { "JMicronkext", "/System/Library/Extensions/jmPeripheralDevice.kext", "root", "wheel", 0755 },
    };
}

bool KZRInstallation::isFileAtPath(const std::string& path, const std::string& owner, const std::string& group,
    mode_t permissions) const
{
    struct stat info {};
    if (lstat(platform::systemPath(path).c_str(), &info) != 0)
        return false;
    return hasAttributes(info, owner, group, permissions);
}

bool KZRInstallation::hasAttributes(const struct stat& status, const std::string& owner, const std::string& group,
    mode_t permissions)
{
    return (status.st_mode & 07777) == permissions && platform::userNameOf(status.st_uid) == owner
        && platform::groupNameOf(status.st_gid) == kzr::systemGroupName(group);
}

int KZRInstallation::check_erase_zervaScsikext()
{
    struct stat status {};
    return lstat(platform::systemPath(kzr::kFirmwareUpdaterPath).c_str(), &status) == 0 ? 0 : 1;
}

std::string KZRInstallation::selectorName(const std::string& format, const std::string& id)
{
    std::string name = format;
    if (const auto marker = name.find("%@"); marker != std::string::npos)
        name.replace(marker, 2, id);
    return name;
}

void KZRInstallation::addComponentMethod(const std::string& selector, ComponentMethod method)
{
    mComponentMethods[selector] = std::move(method);
}

bool KZRInstallation::respondsTo(const std::string& selector) const
{
    return mComponentMethods.count(selector) != 0;
}

std::optional<int> KZRInstallation::performComponentMethod(const std::string& selector) const
{
    const auto found = mComponentMethods.find(selector);
    if (found == mComponentMethods.end() || !found->second)
        return std::nullopt;
    return found->second();
}
