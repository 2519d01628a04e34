#pragma once

#include "ZVLoginItems.h"  // login items, declared apart for the callers of this header

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Short shell commands and facts of the running system.
//
// Every fixed path ("/System/Library/...", "/Library/Preferences/...") is read under the system
// root. The queries never fail towards their caller: a missing file, key or system call gives
// std::nullopt, false or an empty list.

// Runs commandLine through /bin/sh and returns everything it writes on standard output (with the
// standard error of all its commands too when mergeStandardError), bytes as they come, NUL bytes
// included. When status
// is not null it receives the exit code; a command ended by a signal reports 128 + the signal
// number, and 255 means the shell could not be started or waited for (or the line held a NUL
// byte, which a shell line cannot carry). Text from outside the program goes into commandLine
// only through ZVQuotedShellWord. Blocks until the command ends.
std::string ZVRunShortCommand(const std::string& commandLine, int* status = nullptr, bool mergeStandardError = false);

// text as one shell word: enclosed in single quotes, each single quote inside written as '\''.
std::string ZVQuotedShellWord(std::string_view text);

// The "ProductVersion" of /System/Library/CoreServices/SystemVersion.plist.
std::optional<std::string> ZVGetSystemVersion();

// -1 when a is older than b, 1 when newer, 0 when equal. Components are compared as decimal
// numbers, at most three of them, and only as many as the shorter version has ("10.6" equals
// "10.6.8").
int ZVCompareSystemVersion(std::string_view a, std::string_view b);

// The computer's host name; empty when it cannot be read.
std::string ZVGetComputerName();

struct ZVNetworkInterface {
    std::string name;
    std::string address;
    std::string netmask;
};

// One record per interface address that is up, IPv4 or IPv6, with a netmask, both in numeric
// form. std::nullopt (after a log line "getifaddrs: <error>") when the system call fails.
std::optional<std::vector<ZVNetworkInterface>> ZVGetNetworkInterfaces();

// The process list's scope. With the real system root ("/") every process of the machine is in
// scope. Under another system root (a test's or the demo's private folder) only processes whose
// starting environment names the same root in ZERVA_ROOT (compared without trailing slashes, read
// from /proc/<pid>/environ, so other users' processes never count), and the calling process
// itself, are in scope: programs of one sandbox never see the manager or status item of another
// sandbox or of the user's own session, and never signal them.

struct ZVProcessRecord {
    pid_t pid = 0;
    // The kernel's short name: the first 16 bytes of the last path component of the process's
    // first argument (its command name when it has no arguments).
    std::string name;
};

// Every process in scope, in process-id order; std::nullopt when /proc cannot be read.
std::optional<std::vector<ZVProcessRecord>> ZVRunningProcesses();

// True when a running process in scope has exactly this short name.
bool ZVProcessIsRunning(std::string_view name);

// The short name of the process with this id, in scope or not; std::nullopt when there is none.
std::optional<std::string> ZVProcessNameFromPID(pid_t pid);

// Asks every process in scope of the current user named applicationName (a short name, as above)
// to quit (SIGTERM). True when at least one was asked; false with error set (when not null)
// otherwise.
bool ZVQuitApplication(std::string_view applicationName, std::string* error = nullptr);

// The application firewall, read from /Library/Preferences/com.apple.alf.plist (and, on systems
// older than 10.5, com.apple.sharing.firewall.plist). Without a system version every answer is false.
bool ZVLocalFirewallIsActive();
bool ZVLocalFirewallBlocksPort(std::uint16_t port, std::string_view protocol);
bool ZVLocalFirewallBlocksApplication(std::string_view bundleIdentifier);
