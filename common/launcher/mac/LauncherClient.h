#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The launcher client: how programs hand a command to the events-and-actions launcher.
//
// The manager (the program whose main bundle is "com.zerva.drivestead") runs the launcher itself
// with an argument vector and reads its reply lines. Every other program writes the command into a
// new command file in the launch folder, where the launch agent of the user picks it up; it gets
// no reply. Nothing here keeps state in memory between calls (what a call wrote is recorded on disk,
// CommandFileRecord.h); every call blocks its caller until done.

// Bundle identifier of the manager application.
inline constexpr const char* kManagerBundleIdentifier = "com.zerva.drivestead";
// Preference (domain kManagerBundleIdentifier) holding the launcher's full path.
inline constexpr const char* kLauncherPathKey = "KZRLauncherPath";
// Name of the launcher executable inside the manager's bundle.
inline constexpr const char* kLauncherExecutableName = "zerva_ea_launcher";
// The launch folder, shared by every user; resolved under the system root.
inline constexpr const char* kLaunchFolder = "/Library/Application Support/Zerva/Drivestead/.launch";
// Its mode, as the installation makes it (owner root): every user adds, none removes another's.
inline constexpr mode_t kLaunchFolderMode = 01777;
// Command files are named this prefix followed by six random letters or digits.
inline constexpr const char* kCommandFilePrefix = "Launcher.";
// How long a command file of root's stays in the launch folder. Root's launcher client gives each
// new file to the user of the seat's active session, whose agent alone runs it and removes it;
// written while nobody is at the machine, it stays root's: every user's agent runs it once but
// none may remove it, and none runs it once it was modified longer ago than this. Whenever it
// writes the next one, root's launcher client removes the files it recorded (CommandFileRecord.h)
// that are older than this: its own, and those given to a user whose agent never ran them.
inline constexpr std::chrono::minutes kRootCommandFileLifetime { 10 };
// How long the manager waits for a launcher run before it kills it and takes no reply.
inline constexpr std::chrono::milliseconds kLauncherReplyTimeout { 30000 };

// The launcher's full path as the manager stored it ("KZRLauncherPath", read from the current
// user's domain "com.zerva.drivestead", then from that domain for any user); none when absent or empty.
std::optional<std::string> findLauncherPath();

// The launch folder on this machine (kLaunchFolder under the system root).
std::string launchFolderPath();

// Why a launch folder with this status (of the item itself, a link not followed) is not one to
// use: it must be a folder, never a link, that belongs to root (or to the user this program runs
// as, whose own folder it then is), with mode 01777, so that every user may add command files and
// none may rename or remove another's. Nothing when it may be used.
std::optional<std::string> launchFolderFault(const struct stat& status);

// Opens the launch folder (never through a link; it is never created here, the installation makes
// it). A missing folder answers -1 with nothing said; one that launchFolderFault refuses answers
// -1 with one log line saying why. The caller closes the descriptor.
int openLaunchFolder();

// Sends one command. In the manager the launcher's reply lines are appended to lines (nothing on
// a missing launcher path, a launcher that cannot start or times out, or a reply that is not
// UTF-8); in any other program a command file is written and nothing is appended. A command file
// that cannot be written is traced and lost.
void SendCommandToLauncher(const std::string& commandWord, const std::vector<std::string>& arguments,
    std::vector<std::string>& lines);

// A drive's shortcut-button event for the launcher ("ExecuteForEvent" with the serial number, the
// event name, the encryption state and, when given, the disk number), sent as SendCommandToLauncher
// sends it. For the device service, which sends it through a command file.
void SendButtonEventToLauncher(const std::string& serial, const std::string& event,
    const std::string& encryptionState, const std::optional<std::string>& diskNumber = std::nullopt);

// --- The two roads, for callers and tests that need one of them directly ---

// Runs the launcher at launcherPath with (commandWord, arguments...) as its argument vector, waits
// at most timeout, and answers its reply lines (empty on failure, time-out or a non-UTF-8 reply).
std::vector<std::string> runLauncherForReply(const std::string& launcherPath, const std::string& commandWord,
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout = kLauncherReplyTimeout);

// The reply lines of a launcher's output: the text split at every newline, the piece after the
// last newline dropped. Empty when the output is not UTF-8.
std::vector<std::string> launcherReplyLines(std::string_view output);

// A fresh command-file name: kCommandFilePrefix and six random letters or digits.
std::string randomCommandFileName();

// Writes commandLine into a new command file of the launch folder (see openLaunchFolder) and
// answers the file's path. The file appears with its whole content at once and never replaces an
// existing file: names come from nameSource until one is free (at most 100 tries). It is recorded
// in its writer's record (CommandFileRecord.h), which makes it quick to find, and only then given
// its owner and its mode (0644 less the file-creation mask): until then no agent can
// read it, so none takes a file of root's before the record says whose it is. None when no file
// could be written or recorded; nothing is left behind then.
// Run as root, the new file belongs to the user of the seat's active session
// (platform/ActiveSeatUser.h) with root's group, or stays root's when there is none, and once it is
// recorded the files root recorded that are older than kRootCommandFileLifetime are removed (files
// other users made are never touched).
std::optional<std::string> writeLauncherCommandFile(const std::string& commandLine,
    const std::function<std::string()>& nameSource = randomCommandFileName);
