#pragma once

#include "platform/ToolRunner.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Shared pieces of the launcher client tests: the programs under test, a manager application
// bundle in the sandbox, and the stand-in launcher's records.
namespace launcher_fixture {

// Built programs.
std::string agentProgram();
std::string recordingLauncherProgram();
std::string probeProgram();

// Installs "<root>/Applications/Zerva Drivestead.app" with the manager's bundle identifier, the
// recording launcher as its "zerva_ea_launcher" and the probe as its main executable "Zerva
// Drivestead"; answers the bundle's path.
std::string installManagerApplication();
// The main executable of the installed manager application.
std::string managerExecutable(const std::string& bundle);
// The launcher inside the installed manager application.
std::string bundledLauncher(const std::string& bundle);
// Stores path as the current user's "KZRLauncherPath" of "com.zerva.drivestead".
void storeLauncherPath(const std::string& path);

// What the recording launcher wrote to standard output when asked.
void setLauncherReply(const std::string& bytes);
// Makes every following run of the recording launcher sleep for a minute first.
void makeLauncherHang();
// The argument vectors of every recorded launcher run (order not kept).
std::vector<std::vector<std::string>> launcherCalls();

// Runs a program and waits for it.
platform::ToolResult run(const std::string& program, const std::vector<std::string>& arguments = {});

// The names in the launch folder, sorted.
std::vector<std::string> launchFolderNames();
// Makes the launch folder as the installation leaves it: 01777, of the user running the tests.
void makeLaunchFolder();
// Writes a file into the launch folder, as any program of the user running the tests would (no
// record kept), and answers its path.
std::string putInLaunchFolder(const std::string& name, const std::string& content, unsigned mode = 0644);
// Records whatever stands at name in the launch folder (no link followed) as a file that the user
// running the tests wrote.
void recordInLaunchFolder(const std::string& name);
// Writes a file of owner's into the launch folder, unrecorded, as that user would plant it, and
// answers its path.
std::string plantInLaunchFolder(const std::string& name, const std::string& content, uid_t owner);

// Arguments that a shell would take apart or run. Each one that would run something creates a
// marker file under $TMPDIR/markers; markersCreated() lists them.
std::vector<std::string> trickyArguments();
std::vector<std::string> markersCreated();

// The reply lines that the probe printed (each followed by a NUL byte).
std::vector<std::string> probeLines(const std::string& output);

// Base of the tests: starts every test with a clean sandbox (no application, no preferences, no
// launcher records) and the launch folder in place, as the installation leaves it.
class LauncherTest : public testing::Test {
protected:
    void SetUp() override;
};

}  // namespace launcher_fixture
