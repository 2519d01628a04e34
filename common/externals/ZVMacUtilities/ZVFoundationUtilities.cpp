/*
 * Runs shell commands and gathers facts about the running system from /proc, the network
 * interfaces and property lists. The process functions that work by name go through
 * ZVRunningProcesses, which drops processes outside the scope before it reads their names. The
 * firewall functions first compare the system version, because it decides which property list and
 * which keys apply. No results are kept between calls, so two calls can see different states of
 * the system.
 */
#include "ZVFoundationUtilities.h"

#include "ZVDecimalText.h"
#include "platform/FileContent.h"
#include "platform/FolderListing.h"
#include "platform/PropertyListFile.h"
#include "platform/StrictInteger.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// A command that itself exits with 255 cannot be told from one that could not be run.
constexpr int kNoStatus = 255;
// Counted in bytes, so the cut can fall inside a multi-byte character.
constexpr size_t kShortNameLength = 16;

// ---- shell commands

int exitCodeOf(int waitStatus)
{
    // -1 is what pclose returns when waiting failed. It is no wait status and must not be decoded
    // as one.
    const int status = waitStatus == -1 ? -1 : platform::exitStatusOf(waitStatus);
    return status < 0 ? kNoStatus : status;
}

// ---- processes

std::string fileContent(const std::string& path)
{
    // An unreadable file counts as an empty one, which sends shortNameOfProcess on to the command
    // name.
    return platform::readFileContent(path).value_or(std::string());
}

std::optional<std::string> shortNameOfProcess(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string arguments = fileContent(folder + "/cmdline");
    // Arguments in cmdline are separated by NUL bytes: "/usr/bin/foo", NUL, "-x" gives
    // "/usr/bin/foo" here and "foo" after the folder is cut off.
    std::string first = arguments.substr(0, arguments.find('\0'));
    if (const auto slash = first.find_last_of('/'); slash != std::string::npos)
        first.erase(0, slash + 1);
    if (first.empty()) {
        // Kernel threads and processes that have exited keep only their command name.
        std::ifstream file(folder + "/comm", std::ios::binary);
        if (!file || !std::getline(file, first))
            return std::nullopt;
    }
    // A 20-byte name keeps its first 16 bytes. Code that compares names must therefore pass the
    // shortened form, or a long name never matches.
    if (first.size() > kShortNameLength)
        first.resize(kShortNameLength);
    return first;
}

// The system root that the process was started with, in platform::systemRoot()'s form; nullopt
// when its environment cannot be read (another user's process, one that has ended).
std::optional<std::string> systemRootOfProcess(pid_t pid)
{
    const auto environment = platform::readFileContent("/proc/" + std::to_string(pid) + "/environ");
    if (!environment)
        return std::nullopt;
    constexpr std::string_view key = "ZERVA_ROOT=";
    const std::string_view entries(*environment);
    for (size_t start = 0; start < entries.size();) {
        // The last entry may lack its closing NUL. find then gives npos, min limits it to the
        // size, and the next start lies past the end, which stops the loop. With "HOME=/x", NUL,
        // "ZERVA_ROOT=/tmp/a" the first entry ends at 7, the second starts at 8, and its value is
        // "/tmp/a".
        const size_t end = std::min(entries.find('\0', start), entries.size());
        const std::string_view entry = entries.substr(start, end - start);
        // The first definition is the one getenv finds.
        if (entry.substr(0, key.size()) == key)
            return platform::systemRootFromValue(entry.substr(key.size()));
        start = end + 1;
    }
    // The environment was readable but does not define the key. This is treated like an empty
    // value and stays distinct from the std::nullopt of an unreadable environment.
    return platform::systemRootFromValue("");
}

// See the process list's scope in the header.
bool isInScope(pid_t pid, const std::string& ownSystemRoot)
{
    // The cheap tests come first, so without a private root no environment is read at all. An
    // unreadable environment gives std::nullopt, which equals no root and keeps that process out.
    return ownSystemRoot.empty() || pid == getpid() || systemRootOfProcess(pid) == ownSystemRoot;
}

// ---- property lists under the system root

platform::PlistPtr systemDictionary(const char* absolutePath)
{
    return platform::readDictionaryPlist(platform::systemPath(absolutePath));
}

plist_t entry(const platform::PlistPtr& dictionary, const std::string& key)
{
    return platform::plistDictItem(dictionary.get(), key);
}

// The system version; "0" when it is unknown, which is older than every version asked for.
std::string systemVersionOrZero()
{
    return ZVGetSystemVersion().value_or("0");
}

}  // namespace

std::string ZVRunShortCommand(const std::string& commandLine, int* status, bool mergeStandardError)
{
    std::string output;
    const auto report = [status](int value) {
        if (status)
            *status = value;
    };
    // popen takes a C string, so a NUL byte would silently cut the command short.
    if (commandLine.find('\0') != std::string::npos) {
        report(kNoStatus);
        return output;
    }
    // Merging redirects the shell's own standard error first, so that every command of the line
    // is covered, not only its last one, and the line's own redirections still hold.
    const std::string line = mergeStandardError ? "exec 2>&1\n" + commandLine : commandLine;
    // The "e" flag closes this end of the pipe in programs that are started meanwhile, so they do
    // not inherit it.
    FILE* pipe = popen(line.c_str(), "re");
    if (!pipe) {
        report(kNoStatus);
        return output;
    }
    char buffer[4096];
    for (;;) {
        const size_t count = fread(buffer, 1, sizeof buffer, pipe);
        // The bytes are stored before the error test, so that those read ahead of an interruption
        // are not lost.
        output.append(buffer, count);
        // fread returns less than asked only at the end or on an error. With 5000 bytes of output
        // the first round takes 4096, the second takes 904 and leads to the break.
        if (count == sizeof buffer)
            continue;
        // A signal can interrupt the read. The error flag stays set until it is cleared, so it is
        // reset before reading on.
        if (ferror(pipe) && errno == EINTR) {
            clearerr(pipe);
            continue;
        }
        break;
    }
    // pclose waits for the shell, and comes after the output is drained: closing the pipe earlier
    // could end a command that is still writing with SIGPIPE.
    report(exitCodeOf(pclose(pipe)));
    return output;
}

// Inside single quotes the shell takes everything but the single quote literally. That one is
// written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'. Empty text becomes '', which still counts as an argument.
std::string ZVQuotedShellWord(std::string_view text)
{
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::optional<std::string> ZVGetSystemVersion()
{
    const auto content = systemDictionary("/System/Library/CoreServices/SystemVersion.plist");
    const plist_t version = platform::plistDictItemOfType(content.get(), "ProductVersion", PLIST_STRING);
    if (!version)
        return std::nullopt;
    return platform::plistStringValue(version);
}

int ZVCompareSystemVersion(std::string_view a, std::string_view b)
{
    // Text without a dot gives one part, so there is always something to compare.
    const auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        for (;;) {
            const auto dot = text.find('.');
            parts.push_back(text.substr(0, dot));
            if (dot == std::string_view::npos)
                return parts;
            text.remove_prefix(dot + 1);
        }
    };
    const auto partsOfA = split(a);
    const auto partsOfB = split(b);
    // Missing components are not taken as 0. "10.4.11" against "10.4" compares two parts and gives
    // 0, while "10.10" against "10.9" gives 1, since 10 is more than 9 as a number.
    const size_t counted = std::min({ partsOfA.size(), partsOfB.size(), size_t { 3 } });
    for (size_t index = 0; index < counted; ++index) {
        const int valueOfA = ZVIntValue(partsOfA[index]);
        const int valueOfB = ZVIntValue(partsOfB[index]);
        if (valueOfA != valueOfB)
            return valueOfA < valueOfB ? -1 : 1;
    }
    return 0;
}

std::string ZVGetComputerName()
{
    char name[256] = {};
    // The array is zeroed and its last byte is held back, so a name that was cut off still ends
    // with a NUL.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

std::optional<std::vector<ZVNetworkInterface>> ZVGetNetworkInterfaces()
{
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0) {
        platform::systemLog(std::string("getifaddrs: ") + strerror(errno));
        return std::nullopt;
    }
    std::vector<ZVNetworkInterface> interfaces;
    for (const ifaddrs* item = addresses; item; item = item->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read through it.
        if (!(item->ifa_flags & IFF_UP) || !item->ifa_addr || !item->ifa_netmask || !item->ifa_name)
            continue;
        const int family = item->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char address[NI_MAXHOST] = {};
        char netmask[NI_MAXHOST] = {};
        // NI_NUMERICHOST formats the address without asking a name server, so this does not wait
        // for the network.
        if (getnameinfo(item->ifa_addr, length, address, sizeof address, nullptr, 0, NI_NUMERICHOST) != 0
            || getnameinfo(item->ifa_netmask, length, netmask, sizeof netmask, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        // The record holds copies of the texts, which is why the list can be freed below. An
        // interface with one IPv4 and two IPv6 addresses gives three records of the same name.
        interfaces.push_back({ item->ifa_name, address, netmask });
    }
    freeifaddrs(addresses);
    return interfaces;
}

std::optional<std::vector<ZVProcessRecord>> ZVRunningProcesses()
{
    const platform::UniqueFd folder(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = folder.valid() ? platform::listFolder(folder.get()) : std::nullopt;
    if (!names)
        return std::nullopt;
    const std::string ownSystemRoot = platform::systemRoot();
    std::vector<ZVProcessRecord> processes;
    for (const std::string& entry : *names) {
        // /proc also holds entries that are not processes; those whose name is no process id are
        // skipped.
        const auto pid = platform::parseProcessId(entry);
        if (!pid || !isInScope(*pid, ownSystemRoot))
            continue;
        // A process that ended since the folder was listed is left out.
        if (auto name = shortNameOfProcess(*pid))
            processes.push_back({ *pid, std::move(*name) });
    }
    // A folder listing has no promised order.
    std::sort(processes.begin(), processes.end(),
        [](const ZVProcessRecord& a, const ZVProcessRecord& b) { return a.pid < b.pid; });
    return processes;
}

bool ZVProcessIsRunning(std::string_view name)
{
    // A process list that cannot be read gives false too, the same answer as for a program that is
    // not running.
    const auto processes = ZVRunningProcesses();
    return processes && std::any_of(processes->begin(), processes->end(),
                            [&](const ZVProcessRecord& record) { return record.name == name; });
}

std::optional<std::string> ZVProcessNameFromPID(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    return shortNameOfProcess(pid);
}

// Sends the signal and returns without waiting, so true does not mean that the application has
// ended. The calling process is in scope as well: passing its own name makes it signal itself.
bool ZVQuitApplication(std::string_view applicationName, std::string* error)
{
    const auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (applicationName.empty())
        return fail("No application name");
    const auto processes = ZVRunningProcesses();
    if (!processes)
        return fail("The process list cannot be read");
    bool asked = false;
    for (const auto& record : *processes) {
        struct stat info {};
        // The owner of the process's /proc folder is compared with the real user id, so a caller
        // with wider rights still leaves other users' programs alone.
        if (record.name != applicationName || stat(("/proc/" + std::to_string(record.pid)).c_str(), &info) != 0
            || info.st_uid != getuid())
            continue;
        // kill stands before the "or" on purpose: the other way round, the first success would
        // keep the remaining processes of that name from being signalled.
        asked = kill(record.pid, SIGTERM) == 0 || asked;
    }
    if (!asked)
        return fail("No running application named " + std::string(applicationName));
    return true;
}

bool ZVLocalFirewallIsActive()
{
    const std::string version = systemVersionOrZero();
    // An unknown version is "0", which compares as older than 10.2 and ends here.
    if (ZVCompareSystemVersion(version, "10.2") < 0)
        return false;
    // 10.2 up to 10.4.x use the older file with its boolean "state"; from 10.5 on, a number other
    // than 0 means active.
    if (ZVCompareSystemVersion(version, "10.5") < 0) {
        const auto content = systemDictionary("/Library/Preferences/com.apple.sharing.firewall.plist");
        return content && platform::plistBoolValue(entry(content, "state"), false);
    }
    const auto content = systemDictionary("/Library/Preferences/com.apple.alf.plist");
    return content && platform::plistIntegerValue(entry(content, "globalstate"), 0) != 0;
}

// The lists name the ports that are let through, so a match means "not blocked" and reaching the
// end means "blocked". The answer comes from these lists alone; whether the firewall is switched
// on is left to ZVLocalFirewallIsActive.
bool ZVLocalFirewallBlocksPort(std::uint16_t port, std::string_view protocol)
{
    const std::string version = systemVersionOrZero();
    // "10.4.11" counts as equal to "10.4" and passes, while "10.5" is newer and gives false.
    if (ZVCompareSystemVersion(version, "10.2") < 0 || ZVCompareSystemVersion(version, "10.4") > 0)
        return false;
    const auto content = systemDictionary("/Library/Preferences/com.apple.sharing.firewall.plist");
    if (!content)
        return false;
    const char* listKey = nullptr;
    if (protocol == "tcp") {
        listKey = "allports";
    } else if (protocol == "udp") {
        // UDP ports count as blocked only when "udpenabled" is set; otherwise the UDP list is not
        // consulted.
        if (!platform::plistBoolValue(entry(content, "udpenabled"), false))
            return false;
        listKey = "alludpports";
    } else {
        return false;
    }
    for (const plist_t item : platform::plistArrayItems(entry(content, listKey))) {
        if (plist_get_node_type(item) != PLIST_STRING) {
            // The default of -1 can equal no port, so an item without a usable number is passed
            // over.
            if (platform::plistIntegerValue(item, -1) == port)
                return false;
            continue;
        }
        const std::string text = platform::plistStringValue(item);
        // An item is a single port or a range: "5000-5010" lets 5005 through. Without a dash,
        // substr takes the whole text and both ends are the same number.
        const auto dash = text.find('-');
        const long long first = ZVLongLongValue(std::string_view(text).substr(0, dash));
        const long long last = dash == std::string::npos ? first : ZVLongLongValue(std::string_view(text).substr(dash + 1));
        // Taking the smaller and the larger end makes "5010-5000" work like "5000-5010".
        if (std::min(first, last) <= port && port <= std::max(first, last))
            return false;
    }
    return true;
}

bool ZVLocalFirewallBlocksApplication(std::string_view bundleIdentifier)
{
    if (ZVCompareSystemVersion(systemVersionOrZero(), "10.5") < 0)
        return false;
    const auto content = systemDictionary("/Library/Preferences/com.apple.alf.plist");
    if (!content)
        return false;
    // The global state goes before the list: 0 blocks nothing and 2 blocks everything. Only with
    // other values do the application records decide.
    const long long globalState = platform::plistIntegerValue(entry(content, "globalstate"), 0);
    if (globalState == 0)
        return false;
    if (globalState == 2)
        return true;
    for (const plist_t record : platform::plistArrayItems(entry(content, "applications"))) {
        // The first record with this identifier decides, and only its state 2 blocks. An
        // application without a record is not blocked.
        if (platform::plistStringValue(platform::plistDictItem(record, "bundleid")) == bundleIdentifier)
            return platform::plistIntegerValue(platform::plistDictItem(record, "state"), 0) == 2;
    }
    return false;
}
