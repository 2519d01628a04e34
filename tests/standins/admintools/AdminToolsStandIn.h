#pragma once

#include <string>
#include <vector>

// Stand-ins of the administrator's system tools, for tests: pkexec, kextload, kextunload,
// kextstat and launchctl, small shell scripts kept in this folder.
//
// install() copies them to their places under a system root (<root>/usr/bin/pkexec,
// <root>/sbin/kextload, <root>/sbin/kextunload, <root>/usr/sbin/kextstat, <root>/bin/launchctl).
// Each finds its root from its own path and keeps its state under <root>/var/standins:
// - calls: one line per call of pkexec, kextload, kextunload and launchctl, "<tool> <arguments>".
// - refuse: while it exists pkexec exits with 126 (not authorised) and runs nothing; else it runs
//   the program with its arguments as the caller (a test runs as itself, never as someone else).
// - loaded/<bundle identifier>: kextload marks the extension at its argument loaded (identifier
//   from its Contents/Info.plist), kextunload unmarks it, "kextstat -lb <identifier>" lists it.
// - jobs/<label>: "launchctl load <plist>" adds the label (the file name without ".plist"),
//   "unload" removes it, "list" prints one line per label.
namespace admintools_standin {

// Copies the five stand-ins under root (mode 0755). False when one cannot be copied.
bool install(const std::string& root);
// Every recorded call, oldest first.
std::vector<std::string> calls(const std::string& root);
// pkexec refuses (refused) or accepts from now on.
void setPasswordRefused(const std::string& root, bool refused);

}  // namespace admintools_standin
