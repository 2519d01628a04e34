/*
 * Opens the backup application from a fixed path, while the installed check inherited from
 * ActionEA looks it up by bundle identifier.
 */
#include "ActionZervaBackup.h"

#include "LauncherOutput.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ApplicationBundles.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "platform/ZervaApplications.h"

ActionZervaBackup::ActionZervaBackup()
    : ActionEA(kIdentifier, zerva::kBackupBundleIdentifier, "Zerva Backup")
{
}

void ActionZervaBackup::execute(const std::vector<std::string>&)
{
    ZVTrace("ActionZervaBackup: execute()");
    platform::openApplication(platform::systemPath(zerva::kBackupApplicationPath));
}

void ActionZervaBackup::arguments()
{
    // With no volumes to list nothing is printed here, and *OK* from describeAction() is the whole
    // reply.
    for (const platform::MountedVolume& volume : platform::MountTable::mountedVolumes())
        LauncherPrintLine(volume.mountPoint);
}
