#include "KZRInstallationTool.h"

#include "KZRBundleVersion.h"
#include "KZRFileOperations.h"
#include "KZRInstallerLog.h"
#include "KZRAccounts.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/Accounts.h"
#include "platform/SetAside.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string lastComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The system folders that install makes on the way to its destinations: root's, readable by all.
constexpr kzr::NewFolderAttributes kSystemFolderAttributes { 0, 0, 0755 };
// The support folders while the tool works in them: closed to others, so that nothing in them
// comes or goes meanwhile; open to every user once an installation or a removal ends, when that
// run made them or they were open before it.
constexpr mode_t kClosedSupportFolderMode = 0755;
constexpr mode_t kOpenSupportFolderMode = 01777;
// The two support folders, outer first.
constexpr const char* kSupportFolders[] = { kzr::kApplicationSupportFolder, kzr::kDrivesteadFolder };

void logSetAside(const kzr::ItemSlot& slot, uid_t owner, const std::string& asideName)
{
    KZRInstallerLog("Moved %s of user %u aside to %s", slot.path.c_str(), static_cast<unsigned>(owner),
        asideName.c_str());
}

// Logs and removes the item of slot; an item of another user is only set aside, never walked.
bool eraseSlot(const kzr::ItemSlot& slot)
{
    const int folder = slot.folder.get();
    const auto status = kzr::itemStatus(folder, slot.name);
    if (status && kzr::belongsToAnotherUser(*status)) {
        const auto aside = platform::renameAside(folder, slot.name, slot.name, status->st_uid);
        if (!aside) {
            KZRInstallerLog("Couldn't move %s of user %u aside: %s", slot.path.c_str(),
                static_cast<unsigned>(status->st_uid), strerror(errno));
            return false;
        }
        logSetAside(slot, status->st_uid, *aside);
        return true;
    }
    KZRInstallerLog("Erasing %s", slot.path.c_str());
    return kzr::removeItem(folder, slot.name);
}

// Logs what placing an item at slot did with the item that stood there.
void logDisplaced(const kzr::ItemSlot& slot, const kzr::Placement& placement)
{
    if (!placement.displaced)
        return;
    if (placement.setAsideAs) {
        logSetAside(slot, placement.displaced->st_uid, *placement.setAsideAs);
        return;
    }
    KZRInstallerLog("Erasing %s", slot.path.c_str());
    if (!placement.displacedRemoved)
        KZRInstallerLog("Couldn't remove old file at : %s", slot.path.c_str());
}

// Opens the folder nameInFolder of folder itself, never through a link; an invalid handle when
// it is no folder.
platform::UniqueFd openFolderItself(int folder, const std::string& nameInFolder)
{
    return platform::UniqueFd(openat(folder, nameInFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Gives the support folder open at supportFolder mode `to` when it is root's (or this program's
// user's) and its mode is `from`; a folder of anyone else or in any other state is left as it is.
// True when the mode changed.
bool changeSupportFolderMode(int supportFolder, const std::string& path, mode_t from, mode_t to)
{
    struct stat status {};
    if (fstat(supportFolder, &status) != 0 || kzr::belongsToAnotherUser(status) || (status.st_mode & 07777) != from)
        return false;
    if (fchmod(supportFolder, to) == 0)
        return true;
    KZRInstallerLog("Couldn't change the permissions of %s: %s", path.c_str(), strerror(errno));
    return false;
}

}  // namespace

KZRInstallationTool::KZRInstallationTool(KZRInstallation& installation, std::string bundlePath)
    : mInstallation(installation)
    , mBundlePath(std::move(bundlePath))
{
    mInstallation.addComponentMethod("check_zervaScsikext", &KZRInstallationTool::check_zervaScsikext);
}

std::string KZRInstallationTool::bundleForExecutable(const std::string& executablePath)
{
    std::filesystem::path bundle(executablePath);
    for (int level = 0; level < 3; ++level)
        bundle = bundle.parent_path();
    return bundle.string();
}

std::string KZRInstallationTool::payloadItemFor(const std::string& destination) const
{
    const std::string name = lastComponent(destination);
    if (mBundlePath.empty() || name.empty() || name == "." || name == "..")
        return std::string();
    const std::string item = mBundlePath + "/Resources/Installation/" + name;
    struct stat info {};
    return lstat(item.c_str(), &info) == 0 ? item : std::string();
}

bool KZRInstallationTool::eraseFileAtPath(const std::string& path)
{
    const auto slot = kzr::openItemSlot(path);
    if (!slot) {
        KZRInstallerLog("Erasing %s", platform::systemPath(path).c_str());
        return false;
    }
    return eraseSlot(*slot);
}

bool KZRInstallationTool::copyFileAtPath(const std::string& destination, const std::string& owner,
    const std::string& group, mode_t permissions)
{
    const std::string systemGroup = kzr::systemGroupName(group);
    const ZVItemAttributes attributes { owner, systemGroup, permissions };
    const std::string source = payloadItemFor(destination);
    KZRInstallerLog("Copying %s to %s", source.empty() ? "(null)" : source.c_str(),
        platform::systemPath(destination).c_str());
    if (source.empty()) {
        KZRInstallerLog("No item for %s in the installation folder", lastComponent(destination).c_str());
        return false;
    }
    const auto slot = openInstallationSlot(destination);
    if (!slot) {
        KZRInstallerLog("Couldn't open the folder of %s", platform::systemPath(destination).c_str());
        return false;
    }

    // The new item is completed under a hidden name and only then takes the old one's place.
    const auto temporary = kzr::copyToTemporaryName(source, *slot);
    if (!temporary) {
        KZRInstallerLog("Couldn't copy %s", source.c_str());
        return false;
    }
    const int folder = slot->folder.get();
    const auto status = kzr::itemStatus(folder, *temporary);
    const bool attributed = status
        && (KZRInstallation::hasAttributes(*status, owner, group, permissions)
            || ZVSetAttributesOfItemAtPath(slot->handlePath(*temporary), attributes));
    if (!attributed) {
        KZRInstallerLog("Couldn't set the owner, group and permissions of %s", slot->path.c_str());
        kzr::removeItem(folder, *temporary);
        return false;
    }

    // The copy and the old item change places in one step; another user's item is set aside.
    const kzr::Placement placement = kzr::placeItem(folder, *temporary, slot->name, kzr::OwnItems::Replace);
    if (!placement.placed) {
        KZRInstallerLog("Couldn't move the copy to %s: %s", slot->path.c_str(), strerror(errno));
        kzr::removeItem(folder, *temporary);
        return false;
    }
    logDisplaced(*slot, placement);
    return true;
}

std::optional<kzr::ItemSlot> KZRInstallationTool::openInstallationSlot(const std::string& destination)
{
    std::vector<std::string> made;
    std::optional<kzr::RefusedFolder> refused;
    auto slot = kzr::openItemSlot(destination, kSystemFolderAttributes, made, refused);
    for (const std::string& folder : made)
        KZRInstallerLog("Created folder %s", folder.c_str());
    if (refused)
        KZRInstallerLog("Refusing the folder %s: %s", refused->path.c_str(), refused->reason.c_str());
    return slot;
}

std::vector<std::string> KZRInstallationTool::createApplicationSupportFolders(bool& madeInner)
{
    const uid_t owner = platform::userIdOf("root").value_or(static_cast<uid_t>(-1));
    const gid_t group = platform::groupIdOf(kzr::systemGroupName("admin")).value_or(static_cast<gid_t>(-1));
    std::vector<std::string> toOpen;
    madeInner = false;
    for (const char* path : kSupportFolders) {
        const auto slot = openInstallationSlot(path);
        if (!slot) {
            KZRInstallerLog("Couldn't create the folder %s", platform::systemPath(path).c_str());
            madeInner = false;
            return toOpen;
        }
        const SupportFolderStart start = placeSupportFolder(*slot, owner, group);
        if (start != SupportFolderStart::LeftAsItWas)
            toOpen.emplace_back(path);
        madeInner = start == SupportFolderStart::Made;
    }
    return toOpen;
}

KZRInstallationTool::SupportFolderStart KZRInstallationTool::placeSupportFolder(const kzr::ItemSlot& slot, uid_t owner,
                                                                                gid_t group)
{
    const auto existing = kzr::itemStatus(slot.folder.get(), slot.name);
    if (existing && !kzr::belongsToAnotherUser(*existing)) {
        if (!S_ISDIR(existing->st_mode))
            KZRInstallerLog("Couldn't create the folder %s", slot.path.c_str());
        else if (closeSupportFolder(slot))
            return SupportFolderStart::Closed;
        return SupportFolderStart::LeftAsItWas;
    }
    const kzr::Placement placement
        = kzr::placeNewFolder(slot, owner, group, kClosedSupportFolderMode, kzr::OwnItems::Keep);
    if (!placement.placed) {
        if (!(placement.displaced && S_ISDIR(placement.displaced->st_mode)
                && !kzr::belongsToAnotherUser(*placement.displaced)))
            KZRInstallerLog("Couldn't create the folder %s", slot.path.c_str());
        return SupportFolderStart::LeftAsItWas;
    }
    logDisplaced(slot, placement);
    return SupportFolderStart::Made;
}

bool KZRInstallationTool::closeSupportFolder(const kzr::ItemSlot& slot)
{
    const platform::UniqueFd supportFolder = openFolderItself(slot.folder.get(), slot.name);
    return supportFolder.valid()
        && changeSupportFolderMode(supportFolder.get(), slot.path, kOpenSupportFolderMode, kClosedSupportFolderMode);
}

std::vector<std::string> KZRInstallationTool::closeSupportFolders()
{
    std::vector<std::string> closed;
    for (const char* path : kSupportFolders)
        if (const auto slot = kzr::openItemSlot(path); slot && closeSupportFolder(*slot))
            closed.emplace_back(path);
    return closed;
}

void KZRInstallationTool::openSupportFolders(const std::vector<std::string>& folders)
{
    // Inner first: the outer one stays closed until the inner one is open.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::optional<kzr::RefusedFolder> refused;
        const auto slot = kzr::openTrustedItemSlot(*folder, refused);
        if (!slot)
            continue;
        const platform::UniqueFd supportFolder = openFolderItself(slot->folder.get(), slot->name);
        if (supportFolder.valid())
            changeSupportFolderMode(supportFolder.get(), slot->path, kClosedSupportFolderMode, kOpenSupportFolderMode);
    }
}

bool KZRInstallationTool::placeComponents()
{
    for (const KZRComponent& component : mInstallation.filesList()) {
        const std::string check = KZRInstallation::selectorName("check_%@", component.id);
        if (mInstallation.isFileAtPath(component.path, component.user, component.group, component.permissions)
            && mInstallation.performComponentMethod(check) == 1)
            continue;
        const bool copied = copyFileAtPath(component.path, component.user, component.group, component.permissions);
        KZRInstallerLog("Copied %s : %d", component.id.c_str(), copied ? 1 : 0);
        if (!copied)
            return false;
    }
    return true;
}

bool KZRInstallationTool::install()
{
    KZRInstallerLog("installing");
    bool madeInner = false;
    const std::vector<std::string> toOpen = createApplicationSupportFolders(madeInner);
    if (madeInner)
        KZRInstallerLog("Created App support folder");

    const bool placed = placeComponents();
    // Whether or not every component could be placed, the launch folder stands and the support
    // folders this run made or closed are open at the end, so that the commands written from now
    // on find their folder; one that an administrator had closed stays closed.
    const bool launchFolderMade = createLaunchFolder();
    openSupportFolders(toOpen);
    if (!placed || !launchFolderMade)
        return false;

    // Touching the extensions folder makes the system rebuild its kernel extension cache.
    const auto extensions = kzr::openItemSlot(kzr::kExtensionsFolder);
    return extensions
        && utimensat(extensions->folder.get(), extensions->name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

bool KZRInstallationTool::createLaunchFolder()
{
    const auto slot = openInstallationSlot(kLaunchFolder);
    if (!slot) {
        KZRInstallerLog("Couldn't open the folder of %s", platform::systemPath(kLaunchFolder).c_str());
        return false;
    }
    if (const auto existing = kzr::itemStatus(slot->folder.get(), slot->name)) {
        const auto fault = launchFolderFault(*existing);
        if (!fault)
            return true;
        KZRInstallerLog("Replacing %s: %s", slot->path.c_str(), fault->c_str());
    }
    // The new folder takes the place in one step: another user's item there is set aside whole,
    // root's own (a link, never what it names) is removed, so no user keeps a hold on the folder.
    const kzr::Placement placement = kzr::placeNewFolder(*slot, 0, 0, kLaunchFolderMode, kzr::OwnItems::Replace);
    if (!placement.placed) {
        KZRInstallerLog("Couldn't create the folder %s", slot->path.c_str());
        return false;
    }
    logDisplaced(*slot, placement);
    KZRInstallerLog("Created the launch folder %s", slot->path.c_str());
    return true;
}

void KZRInstallationTool::removeEmptyLaunchFolder()
{
    const auto slot = kzr::openItemSlot(kLaunchFolder);
    if (!slot)
        return;
    // Only root's own folder, and only when empty: one removal, nothing inside is looked at.
    const auto existing = kzr::itemStatus(slot->folder.get(), slot->name);
    if (!existing || !S_ISDIR(existing->st_mode) || kzr::belongsToAnotherUser(*existing))
        return;
    if (unlinkat(slot->folder.get(), slot->name.c_str(), AT_REMOVEDIR) == 0)
        KZRInstallerLog("Removed the empty folder %s", slot->path.c_str());
}

bool KZRInstallationTool::uninstall()
{
    // The open support folders are closed while it works, so that nothing in them comes or goes
    // meanwhile, and open again at the end, erased or not: what other users keep there stays
    // theirs to remove. A folder that was closed before stays closed.
    const std::vector<std::string> closed = closeSupportFolders();
    removeEmptyLaunchFolder();
    const bool erased = eraseComponents();
    openSupportFolders(closed);
    return erased;
}

bool KZRInstallationTool::eraseComponents()
{
    const std::vector<KZRComponent> files = mInstallation.filesList();
    KZRInstallerLog("Count Files : %i", static_cast<int>(files.size()));
    for (size_t index = 0; index < files.size(); ++index) {
        const KZRComponent& component = files[index];
        const std::string checkErase = KZRInstallation::selectorName("check_erase_%@", component.id);
        if (mInstallation.performComponentMethod(checkErase) == 0)
            continue;
        const bool erased = eraseFileAtPath(component.path);
        KZRInstallerLog("%d Erased %s : %d", static_cast<int>(index), component.id.c_str(), erased ? 1 : 0);
        if (!erased)
            return false;
    }
    return true;
}

bool KZRInstallationTool::runLaunchctl(const char* subcommand)
{
    if (setuid(0) != 0) {
        KZRInstallerLog("Couldn't take the root user id: %s", strerror(errno));
        return false;
    }
    const platform::ToolResult result = platform::runTool(platform::systemPath(kzr::kLaunchctlPath),
        { subcommand, platform::systemPath(KZRInstallation::component("service_plist").path) },
        platform::ToolErrors::Inherited);
    return result.started && result.status == 0;
}

bool KZRInstallationTool::launchctlinstall()
{
    return runLaunchctl("load");
}

bool KZRInstallationTool::launchctluninstall()
{
    return runLaunchctl("unload");
}

int KZRInstallationTool::check_zervaScsikext()
{
    const KZRComponent& extension = KZRInstallation::component("zervaScsikext");
    const std::string path = platform::systemPath(extension.path);
    if (!exists(path))
        return 0;
    const auto version = kzr::bundleVersion(path);
    if (!version)
        return 1;
    return kzr::compareVersions(*version, extension.extension->minimumVersion) < 0 ? 0 : 1;
}
