#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kzr {

// Fixed paths that the installer tool and the manager both use, resolved under the system root.
inline constexpr const char* kLaunchctlPath = "/bin/launchctl";
inline constexpr const char* kFirmwareUpdaterPath = "/Applications/ZervaFirmwareUpdater.app";
// The two support folders that the tool makes (owner root, 01777: every user may add items, none
// may rename or remove another's), outer first.
inline constexpr const char* kApplicationSupportFolder = "/Library/Application Support/Zerva";
inline constexpr const char* kDrivesteadFolder = "/Library/Application Support/Zerva/Drivestead";
// The folder whose contents make the system rebuild its kernel extension cache when touched.
inline constexpr const char* kExtensionsFolder = "/System/Library/Extensions";
// The launch agent's job label, as its property list names it.
inline constexpr const char* kLauncherAgentLabel = "com.zerva.eventsactions.launcher.agent";

}  // namespace kzr

// What the installation knows of a kernel extension beyond its place.
struct KZRExtensionFacts {
    std::string bundleIdentifier;  // as the extension tool lists it
    std::string minimumVersion;    // an older installed version counts as not in place
    bool newerAllowed;             // a newer installed version counts as in place (else as newer)
    std::string alreadyLoadedLog;  // the log line of its install step when it is loaded already
};

// One installed component: where it goes and who owns it.
struct KZRComponent {
    std::string id;
    std::string path;   // a fixed path of the platform, resolved under the system root when used
    std::string user;
    std::string group;  // as the table names it ("wheel", "admin"); see KZRAccounts.h
    mode_t permissions;
    std::optional<KZRExtensionFacts> extension {};  // kernel extensions only
};

// The component table and the tests shared by the installer tool and the manager.
//
// Per-component work is found by name: "check_<id>", "install_<id>", "check_erase_<id>" and
// "uninstall_<id>". The table answers "check_erase_zervaScsikext" itself; each part of the
// program adds the methods it has with addComponentMethod; callers ask respondsTo and
// performComponentMethod, which answers a number.
class KZRInstallation {
public:
    using ComponentMethod = std::function<int()>;

    KZRInstallation();

    // The program's single instance, created on first use.
    static KZRInstallation& sharedInstaller();

    // The nine components, in installation order.
    std::vector<KZRComponent> filesList() const;
    // The component of the table with this id; throws std::out_of_range for an id not in it.
    static const KZRComponent& component(const std::string& id);

    // True when the item at path (a fixed path, resolved under the system root), read without
    // following a final symbolic link, has exactly this owner name, group name and permission
    // bits, and every folder on the way to it is one that kzr::untrustedFolderReason accepts;
    // false when it is missing, a folder refuses or any of them differs. Table group names are
    // mapped.
    bool isFileAtPath(const std::string& path, const std::string& owner, const std::string& group,
        mode_t permissions) const;

    // True when status (of an item, not followed) has this owner name, group name (a table name
    // is mapped) and permission bits.
    static bool hasAttributes(const struct stat& status, const std::string& owner, const std::string& group,
        mode_t permissions);

    // 1 unless the firmware updater application is installed: anything standing at its path, a
    // symbolic link included, counts, and a link there is never followed.
    static int check_erase_zervaScsikext();

    // The selector made from format ("check_%@") and id ("zervaScsikext"): "check_zervaScsikext".
    static std::string selectorName(const std::string& format, const std::string& id);

    // Adds (or replaces) the method answering to selector.
    void addComponentMethod(const std::string& selector, ComponentMethod method);
    bool respondsTo(const std::string& selector) const;
    // The method's answer; nothing when no method answers to selector.
    std::optional<int> performComponentMethod(const std::string& selector) const;

private:
    std::map<std::string, ComponentMethod> mComponentMethods;
};
