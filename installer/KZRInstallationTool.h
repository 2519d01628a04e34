#pragma once

#include "KZRFileOperations.h"
#include "KZRInstallation.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The installer tool's part of KZRInstallation: puts the components in place from the payload,
// removes them, and loads or unloads the device service. Runs as root.
class KZRInstallationTool {
public:
    // Works on installation's table; adds the tool's per-component methods to it. The payload
    // is the folder "Resources/Installation" of the bundle at bundlePath.
    KZRInstallationTool(KZRInstallation& installation, std::string bundlePath);

    // The bundle that holds the payload for the executable at executablePath: its path without
    // the last three components (.../Contents from .../Contents/Resources/Installation/tool).
    static std::string bundleForExecutable(const std::string& executablePath);

    const std::string& bundle() const { return mBundlePath; }
    // The payload item named like the last component of destination; empty when missing.
    std::string payloadItemFor(const std::string& destination) const;

    // Removes the item at path (a fixed path) with everything below it, never following a link.
    // True when it was removed; false otherwise, a missing item included.
    bool eraseFileAtPath(const std::string& path);

    // Puts the payload item for destination in place with these attributes. The old item is
    // replaced only once the new one is complete; true when it now stands there as asked.
    bool copyFileAtPath(const std::string& destination, const std::string& owner, const std::string& group,
        mode_t permissions);

    // The four commands; true for the result "1". install also makes the launch folder and, placed
    // or not, ends with the support folders open; uninstall removes the launch folder when it is
    // empty and, erased or not, opens again the support folders that it closed, and only those.
    bool install();
    bool uninstall();
    bool launchctlinstall();
    bool launchctluninstall();

    // 1 when the installed SCSI kernel extension's version is at least the table's minimum, else 0.
    static int check_zervaScsikext();

private:
    // What placeSupportFolder did at a support folder's place.
    enum class SupportFolderStart { Made, Closed, LeftAsItWas };
    // Creates the two support folders where missing and closes the open ones, setting aside what
    // another user put in their place; answers the paths of those it made or closed, outer first
    // (install opens just these again at its end), and madeInner tells whether this run made the
    // inner one. While they are closed nobody else adds or removes anything in them.
    std::vector<std::string> createApplicationSupportFolders(bool& madeInner);
    // Places a new support folder at slot (closed to others) unless root's item stands there;
    // another user's item there is set aside, root's folder is closed when it is open; any other
    // folder of root's is left as it is.
    SupportFolderStart placeSupportFolder(const kzr::ItemSlot& slot, uid_t owner, gid_t group);
    // Closes root's open support folder at slot (01777 becomes 0755); true when it did.
    bool closeSupportFolder(const kzr::ItemSlot& slot);
    // Closes root's open support folders; answers the paths of those it closed, outer first.
    std::vector<std::string> closeSupportFolders();
    // Opens again each of folders (paths, outer first) that is still root's and closed, inner first.
    void openSupportFolders(const std::vector<std::string>& folders);
    // Copies every component that is not in place, in table order; false at the first that fails.
    bool placeComponents();
    // Erases every component whose check says so, in table order; false at the first that fails.
    bool eraseComponents();
    // Removes root's launch folder when it is empty.
    void removeEmptyLaunchFolder();
    // Makes the launch folder root's, 01777, in place of whatever else stands there (another
    // user's item is set aside, root's own removed); true when it is.
    bool createLaunchFolder();
    // The slot of destination, making the missing system folders on the way (each one logged) and
    // refusing, with a log line, a folder on the way that another user could change.
    std::optional<kzr::ItemSlot> openInstallationSlot(const std::string& destination);
    bool runLaunchctl(const char* subcommand);

    KZRInstallation& mInstallation;
    std::string mBundlePath;
};
