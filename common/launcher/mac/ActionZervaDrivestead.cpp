#include "ActionZervaDrivestead.h"

#include "LauncherOutput.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "ZVProcessInfo.h"
#include "platform/AppleEvents.h"
#include "platform/ApplicationBundles.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/ZervaApplications.h"

namespace {

struct Option {
    const char* name;
    std::int32_t tabIndex;  // -1: not a panel
};

// Options in the order the manager lists them. Alerts and security share tab 3: a drive has
// either an alerts panel or a security panel in that place.
constexpr Option kOptions[] = {
    { "LockUnlock", -1 },
    { "MountUnmount", -1 },
    { "ShowInfo", 0 },
    { "ShowShortcuts", 1 },
    { "ShowEcoManagement", 2 },
    { "ShowAlerts", 3 },
    { "ShowEmails", 4 },
    { "ShowEncryption", 3 },
};

constexpr const char* kDiskutilPath = "/usr/sbin/diskutil";

void launchManager()
{
    platform::launchApplication(zerva::kManagerBundleIdentifier);
}

}  // namespace

ActionZervaDrivestead::ActionZervaDrivestead()
    : ActionEA(kIdentifier, zerva::kManagerBundleIdentifier, "Zerva Drivestead")
{
}

std::optional<std::int32_t> ActionZervaDrivestead::tabIndexForOption(const std::string& option)
{
    for (const Option& candidate : kOptions) {
        if (option == candidate.name && candidate.tabIndex >= 0)
            return candidate.tabIndex;
    }
    return std::nullopt;
}

void ActionZervaDrivestead::arguments()
{
    for (const Option& option : kOptions)
        LauncherPrintLine(option.name);
}

void ActionZervaDrivestead::execute(const std::vector<std::string>& vector)
{
    ZVTrace("ActionZervaDrivestead: execute()");
    ZVTrace("ActionZervaDrivestead: juste before args");
    for (size_t index = 0; index < vector.size(); ++index)
        ZVTrace("args[%i] = %s", static_cast<int>(index), vector[index].c_str());

    if (vector.size() < 4) {
        launchManager();
        return;
    }
    const std::string& option = vector[2];
    const std::string& target = vector[3];
    if (const auto tabIndex = tabIndexForOption(option))
        showPanel(target, *tabIndex);
    else if (option == "LockUnlock")
        lockOrUnlock(target);
    else if (option == "MountUnmount")
        mountOrUnmount(target);
    else
        launchManager();
}

// Starts the manager when it does not run, then asks it to show the drive's panel.
void ActionZervaDrivestead::showPanel(const std::string& target, std::int32_t tabIndex)
{
    ZVProcessInfo processes;
    processes.obtainFreshProcessList();
    if (!processes.findProcessWithName(zerva::kManagerExecutableName))
        launchManager();
    platform::AppleEvent event { "KZRc", "Mgui", { { "XRsn", target }, { "tabi", tabIndex } } };
    platform::sendAppleEvent(zerva::kManagerBundleIdentifier, event);
}

// The manager comes to the front (and starts the status item when needed); the status item
// locks or unlocks the drive.
void ActionZervaDrivestead::lockOrUnlock(const std::string& target)
{
    launchManager();
    platform::AppleEvent event { "XRsi", "XRlk", { { "XRsn", target } } };
    platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event);
}

// Unmounts the disk's volumes when one is mounted, mounts them otherwise. The disk name goes to
// diskutil as one argument, whatever it holds.
void ActionZervaDrivestead::mountOrUnmount(const std::string& diskNumber)
{
    const std::string bsdName = "disk" + diskNumber;
    const char* verb = ZVMountPointsFromBSDName(bsdName).empty() ? "mountDisk" : "unmountDisk";
    const auto result = platform::runTool(platform::systemPath(kDiskutilPath), { verb, bsdName },
        platform::ToolErrors::Merged);
    const std::string commandLine = std::string("diskutil ") + verb + " " + bsdName;
    ZVTrace("%s result : %i", commandLine.c_str(), result.status);
}
