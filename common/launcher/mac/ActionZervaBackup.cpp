#include "ActionZervaBackup.h"

#include "ApplicationBundles.h"
#include "LauncherOutput.h"
#include "MountTable.h"
#include "SystemRoot.h"
#include "ZVTrace.h"
#include "ZervaApplications.h"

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
    for (const platform::MountedVolume& volume : platform::MountTable::mountedVolumes())
        LauncherPrintLine(volume.mountPoint);
}
