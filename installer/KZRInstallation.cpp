/*
 * Holds the table of installed components, tests items against it and runs per-component work by
 * name. Callers build a selector from a format and an id, ask respondsTo, and let
 * performComponentMethod call whatever was registered under it. The table is constant and shared,
 * while the registered methods belong to each KZRInstallation. Attribute tests go through
 * openTrustedItemSlot, so an item behind a refused folder counts as not in place.
 */
#include "KZRInstallation.h"

#include "KZRAccounts.h"
#include "KZRFileOperations.h"
#include "platform/Accounts.h"
#include "platform/SystemRoot.h"

#include <sys/stat.h>

#include <stdexcept>
#include <vector>

KZRInstallation::KZRInstallation()
{
    addComponentMethod("check_erase_zervaScsikext", &KZRInstallation::check_erase_zervaScsikext);
}

KZRInstallation& KZRInstallation::sharedInstaller()
{
    // Created once and never deleted, so it can still be used while other static objects are being
    // destroyed at exit.
    static KZRInstallation* gSharedInstaller = new KZRInstallation;
    return *gSharedInstaller;
}

namespace {

const std::vector<KZRComponent>& componentTable()
{
    // The order is the installation order, so moving an entry changes the sequence. The table
    // lives until exit, which keeps the references from component() valid.
    static const std::vector<KZRComponent> table {
        { "libjmUsbScsi", "/usr/lib/libjmUsbScsi.dylib", "root", "wheel", 0755 },
        { "zerva_kz_service", "/Library/Application Support/Zerva/Drivestead/zerva_kz_service", "root", "admin", 0775 },
        { "service_plist", "/Library/LaunchDaemons/com.zerva.drivestead.service.plist", "root", "wheel", 0644 },
        { "zerva_ea_launcher_agent", "/Library/Application Support/Zerva/Drivestead/zerva_ea_launcher_agent", "root", "admin", 0775 },
        { "launcher_agent_plist", "/Library/LaunchAgents/com.zerva.eventsactions.launcher.agent.plist", "root", "wheel", 0644 },
        { "oxfordkext", "/System/Library/Extensions/OxsemiDeviceType00.kext", "root", "wheel", 0755,
            KZRExtensionFacts { "com.oxsemi.driver.OxsemiDeviceType00", "1.28.13", false, "oxford kext already loaded" } },
        { "zervakext", "/System/Library/Extensions/Zerva_RemoteComms.kext", "root", "wheel", 0755,
            KZRExtensionFacts { "com.zerva.driver.Zerva_RemoteComms", "1.0.1", false, "zerva kext already loaded" } },
        { "zervaScsikext", "/System/Library/Extensions/ZervaScsiType00.kext", "root", "wheel", 0755,
            KZRExtensionFacts { "com.Zerva.ScsiType00", "1.2.13", true, "zervaScsi kext already loaded" } },
        { "JMicronkext", "/System/Library/Extensions/jmPeripheralDevice.kext", "root", "wheel", 0755,
            KZRExtensionFacts { "com.jmicron.driver.jmPeripheralDevice", "2.0.4", false, "JMicron kext already loaded" } },
    };
    return table;
}

}  // namespace

std::vector<KZRComponent> KZRInstallation::filesList() const
{
    return componentTable();
}

const KZRComponent& KZRInstallation::component(const std::string& id)
{
    for (const KZRComponent& component : componentTable())
        if (component.id == id)
            return component;
    throw std::out_of_range("no component " + id);
}

bool KZRInstallation::isFileAtPath(const std::string& path, const std::string& owner, const std::string& group,
    mode_t permissions) const
{
    std::optional<kzr::RefusedFolder> refused;
    const auto slot = kzr::openTrustedItemSlot(path, refused);
    // Without a slot there is no status and the answer is false; the reason in refused is dropped.
    const auto status = slot ? kzr::itemStatus(slot->folder.get(), slot->name) : std::nullopt;
    return status && hasAttributes(*status, owner, group, permissions);
}

bool KZRInstallation::hasAttributes(const struct stat& status, const std::string& owner, const std::string& group,
    mode_t permissions)
{
    // All twelve mode bits are compared, so 04755 does not match 0755. Only the group goes through
    // the table mapping: "wheel" is compared as the name of group 0, while the owner must match as
    // written.
    return (status.st_mode & 07777) == permissions && platform::userNameOf(status.st_uid) == owner
        && platform::groupNameOf(status.st_gid) == kzr::systemGroupName(group);
}

int KZRInstallation::check_erase_zervaScsikext()
{
    struct stat status {};
    // Any lstat failure counts as not installed, not just a missing item.
    return lstat(platform::systemPath(kzr::kFirmwareUpdaterPath).c_str(), &status) == 0 ? 0 : 1;
}

std::string KZRInstallation::selectorName(const std::string& format, const std::string& id)
{
    std::string name = format;
    // Only the first "%@" is replaced, and a format without one comes back unchanged.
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
    // Tells only that the name is registered: an empty function counts here, yet
    // performComponentMethod answers nothing for it.
    return mComponentMethods.count(selector) != 0;
}

std::optional<int> KZRInstallation::performComponentMethod(const std::string& selector) const
{
    const auto found = mComponentMethods.find(selector);
    // Calling an empty std::function would throw, so it is treated like an unknown selector.
    if (found == mComponentMethods.end() || !found->second)
        return std::nullopt;
    return found->second();
}
