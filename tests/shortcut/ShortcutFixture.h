#pragma once

#include <string>

// The test program runs as the main program of a bundle with the manager's identifier (see
// CMakeLists.txt), so the launcher client runs the launcher the preferences name.
namespace shortcut_fixture {

// The test program's own bundle, and the real launcher and lock-switch tool inside it.
std::string testBundle();
std::string bundledLauncher();
std::string bundledSwitchLockTool();

// Points "KZRLauncherPath" at the real launcher of the bundle, or at the recording stand-in.
void useRealLauncher();
void useRecordingLauncher();

// Makes the bundle known as the manager application: a link to it in <root>/Applications.
void registerManagerApplication();

// Empties the sandbox (root, preferences, temporary folder) between tests.
void resetSandbox();

}  // namespace shortcut_fixture
