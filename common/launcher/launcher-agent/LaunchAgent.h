#pragma once

#include <optional>
#include <string>

// The launch agent's work: runs the launcher once for every command file of this user's or root's
// in the launch folder (LaunchFolderFiles.h says which), either in one pass (runLaunchAgent) or as a
// watcher that stays running (runLaunchAgentWatch, LaunchFolderWatch.h).
//
// The launch folder must be as the installation makes it (see launchFolderFault); any other is
// left unread.

// Exit status when the manager's application, or the launcher inside it, cannot be found; the
// folder is left untouched.
inline constexpr int kManagerApplicationMissing = 255;

// Larger files are no command of ours.
inline constexpr long kMaximumCommandFileSize = 256 * 1024;

// The launcher inside the manager's application; none when either cannot be found.
std::optional<std::string> findManagersLauncher();

// One pass over the launch folder, then one over the files that the records name (those written
// during the pass). Answers the program's exit status: 0, or kManagerApplicationMissing.
int runLaunchAgent();

// Watches the launch folder until SIGTERM or SIGINT; never ends for a missing application or folder.
// Answers the program's exit status, 0.
int runLaunchAgentWatch();
