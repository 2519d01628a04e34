/*
 * Finds the launcher inside the manager's application and has command files run through it, in one
 * pass or as a lasting watch. The single pass settles the launcher before it opens the folder,
 * then gives the open folder to one LaunchFolderFiles, which needs the records loaded before each
 * of its two rounds. The watch looks for the launcher itself, so it starts even without the
 * application.
 */
#include "LaunchAgent.h"

#include "LaunchFolderFiles.h"
#include "LaunchFolderWatch.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/ApplicationBundles.h"
#include "platform/StopSignals.h"
#include "platform/UniqueFd.h"

std::optional<std::string> findManagersLauncher()
{
    const auto application = platform::findApplication(kManagerBundleIdentifier);
    if (!application)
        return std::nullopt;
    return platform::pathForAuxiliaryExecutable(*application, kLauncherExecutableName);
}

int runLaunchAgent()
{
    const auto application = platform::findApplication(kManagerBundleIdentifier);
    if (!application)
        return kManagerApplicationMissing;
    const auto launcher = platform::pathForAuxiliaryExecutable(*application, kLauncherExecutableName);
    if (!launcher) {
        // Running nothing and removing the files would lose every command: keep them for later.
        ZVLog("%s holds no %s; the command files wait", application->c_str(), kLauncherExecutableName);
        return kManagerApplicationMissing;
    }
    // A launch folder that is not root's and sticky is never read (openLaunchFolder says why).
    platform::UniqueFd folder(openLaunchFolder());
    if (!folder.valid())
        return 0;
    LaunchFolderFiles files(std::move(folder), launchFolderPath(), [&launcher] { return launcher; });
    files.readRecords();
    files.handleAll();
    // Loaded anew because handleRecorded looks only at names already in memory.
    files.readRecords();
    files.handleRecorded();
    files.logLeftInPlace();
    files.forgetExpiredClaims();
    return 0;
}

int runLaunchAgentWatch()
{
    // Declared first, so its descriptor outlasts the watch that polls it.
    const platform::StopSignals stop;
    LaunchFolderWatch watch;
    watch.run(stop.descriptor());
    return 0;
}
