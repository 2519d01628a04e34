#include "ZVFoundationUtilities.h"

#include "FileContent.h"

#include "AtomicFile.h"
#include "PreferenceDomain.h"
#include "PropertyListFile.h"
#include "SystemLog.h"
#include "SystemRoot.h"
#include "ZVDecimalText.h"

#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

constexpr int kNoStatus = 255;
constexpr size_t kShortNameLength = 16;

// ---- shell commands

int exitCodeOf(int waitStatus)
{
    if (waitStatus == -1)
        return kNoStatus;
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return kNoStatus;
}

// ---- processes

std::string fileContent(const std::string& path)
{
    return platform::readFileContent(path).value_or(std::string());
}

std::optional<std::string> shortNameOfProcess(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string arguments = fileContent(folder + "/cmdline");
    std::string first = arguments.substr(0, arguments.find('\0'));
    if (const auto slash = first.find_last_of('/'); slash != std::string::npos)
        first.erase(0, slash + 1);
    if (first.empty()) {
        // Kernel threads and processes that have exited keep only their command name.
        std::ifstream file(folder + "/comm", std::ios::binary);
        if (!file || !std::getline(file, first))
            return std::nullopt;
    }
    if (first.size() > kShortNameLength)
        first.resize(kShortNameLength);
    return first;
}

std::optional<pid_t> processIdOf(const char* entryName)
{
    if (!*entryName)
        return std::nullopt;
    long long value = 0;
    for (const char* p = entryName; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 1'000'000'000)
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return static_cast<pid_t>(value);
}

// ---- property lists under the system root

std::unique_ptr<PList::Dictionary> systemDictionary(const char* absolutePath)
{
    return platform::readDictionaryFile(platform::systemPath(absolutePath));
}

const PList::Node* entry(const PList::Dictionary& dictionary, const std::string& key)
{
    const auto found = dictionary.Find(key);
    return found == dictionary.End() ? nullptr : found->second;
}

// The system version; "0" when it is unknown, which is older than every version asked for.
std::string systemVersionOrZero()
{
    return ZVGetSystemVersion().value_or("0");
}

// ---- login items

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The item's name: its last path component without extension.
std::string itemName(const std::string& itemPath)
{
    std::string name = withoutTrailingSlashes(itemPath);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string autostartFolder()
{
    const char* configHome = secure_getenv("XDG_CONFIG_HOME");
    std::string folder = configHome && configHome[0] == '/' ? std::string(configHome)
                                                            : platform::homePath(".config");
    return withoutTrailingSlashes(folder) + "/autostart";
}

// True when an autostart entry is switched off ("Hidden=true" in its [Desktop Entry] group).
bool autostartEntryIsHidden(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.rfind("Hidden", 0) == 0) {
            const auto equal = line.find('=');
            if (equal == std::string::npos || line.find_first_not_of(' ', 6) != equal)
                continue;
            const auto value = line.find_first_not_of(' ', equal + 1);
            return value != std::string::npos && line.compare(value, 4, "true") == 0;
        }
    }
    return false;
}

// A desktop-entry string value: backslash, line ends and tabs escaped.
std::string desktopString(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        default: result += c;
        }
    }
    return result;
}

// One argument of an Exec line: double-quoted, with the characters that stay special inside
// double quotes escaped and "%" doubled (it would start a field code).
std::string desktopExecArgument(const std::string& argument)
{
    std::string result = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            result += '\\';
        if (c == '%')
            result += '%';
        result += c;
    }
    return result + "\"";
}

// What starts the item: an application bundle's executable, else the item itself.
std::string executableOfItem(const std::string& itemPath)
{
    const std::string path = withoutTrailingSlashes(itemPath);
    std::error_code error;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 && std::filesystem::is_directory(path, error)) {
        if (const auto info = platform::readDictionaryFile(path + "/Contents/Info.plist")) {
            const std::string executable = platform::plistString(entry(*info, "CFBundleExecutable"));
            if (!executable.empty() && executable.find('/') == std::string::npos)
                return path + "/Contents/MacOS/" + executable;
        }
    }
    return path;
}

bool setCurrentUserItem(const std::string& itemPath, bool open)
{
    const std::string name = itemName(itemPath);
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string folder = autostartFolder();
    const std::string entryPath = folder + "/" + name + ".desktop";
    if (!open) {
        std::error_code error;
        std::filesystem::remove(entryPath, error);
        return !error;
    }
    if (!platform::makeFolders(folder, 0700))
        return false;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + desktopString(name) + "\nExec="
        + desktopString(desktopExecArgument(executableOfItem(itemPath))) + "\n";
    return platform::writeFileAtomically(entryPath, text, 0644);
}

constexpr const char* kAutoLaunchedKey = "AutoLaunchedApplicationDictionary";

std::optional<platform::PreferenceDomain> loginWindowDomainOf(const std::string& user)
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (user.empty() || getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    const std::string home = withoutTrailingSlashes(found->pw_dir);
    return platform::PreferenceDomain::atFile(
        "loginwindow", platform::systemPath(home + "/Library/Preferences/loginwindow.plist"));
}

// A record {Path = itemPath, Hide = YES or NO} and nothing else.
bool isRecordOf(const PList::Node* node, const std::string& itemPath)
{
    if (!node || node->GetType() != PLIST_DICT)
        return false;
    const auto& record = *static_cast<const PList::Dictionary*>(node);
    const PList::Node* hide = entry(record, "Hide");
    return record.GetSize() == 2 && platform::plistString(entry(record, "Path")) == itemPath && hide
        && hide->GetType() == PLIST_BOOLEAN;
}

bool setOtherUserItem(const std::string& itemPath, bool open, bool hidden, const std::string& user)
{
    auto domain = loginWindowDomainOf(user);
    if (!domain)
        return false;
    const bool stored = domain->update([&](PList::Dictionary& content) {
        PList::Array items;
        for (const auto& old : platform::plistArrayElements(entry(content, kAutoLaunchedKey))) {
            if (!isRecordOf(old.get(), itemPath))
                items.Append(old.get());
        }
        if (open) {
            PList::Dictionary record;
            record.Set("Path", PList::String(itemPath));
            record.Set("Hide", PList::Boolean(hidden));
            items.Append(&record);
        }
        content.Set(kAutoLaunchedKey, items);
    });
    if (!stored)
        platform::systemLog("Can't synchronize the preferences.");
    return stored;
}

}  // namespace

std::string ZVRunShortCommand(const std::string& commandLine, int* status, bool mergeStandardError)
{
    std::string output;
    const auto report = [status](int value) {
        if (status)
            *status = value;
    };
    if (commandLine.find('\0') != std::string::npos) {
        report(kNoStatus);
        return output;
    }
    // Merging redirects the shell's own standard error first, so that every command of the line
    // is covered, not only its last one, and the line's own redirections still hold.
    const std::string line = mergeStandardError ? "exec 2>&1\n" + commandLine : commandLine;
    FILE* pipe = popen(line.c_str(), "re");
    if (!pipe) {
        report(kNoStatus);
        return output;
    }
    char buffer[4096];
    for (;;) {
        const size_t count = fread(buffer, 1, sizeof buffer, pipe);
        output.append(buffer, count);
        if (count == sizeof buffer)
            continue;
        if (ferror(pipe) && errno == EINTR) {
            clearerr(pipe);
            continue;
        }
        break;
    }
    report(exitCodeOf(pclose(pipe)));
    return output;
}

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
    const PList::Node* version = content ? entry(*content, "ProductVersion") : nullptr;
    if (!version || version->GetType() != PLIST_STRING)
        return std::nullopt;
    return platform::plistString(version);
}

int ZVCompareSystemVersion(std::string_view a, std::string_view b)
{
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
        if (!(item->ifa_flags & IFF_UP) || !item->ifa_addr || !item->ifa_netmask || !item->ifa_name)
            continue;
        const int family = item->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char address[NI_MAXHOST] = {};
        char netmask[NI_MAXHOST] = {};
        if (getnameinfo(item->ifa_addr, length, address, sizeof address, nullptr, 0, NI_NUMERICHOST) != 0
            || getnameinfo(item->ifa_netmask, length, netmask, sizeof netmask, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        interfaces.push_back({ item->ifa_name, address, netmask });
    }
    freeifaddrs(addresses);
    return interfaces;
}

std::optional<std::vector<ZVProcessRecord>> ZVRunningProcesses()
{
    DIR* folder = opendir("/proc");
    if (!folder)
        return std::nullopt;
    std::vector<ZVProcessRecord> processes;
    while (const dirent* item = readdir(folder)) {
        const auto pid = processIdOf(item->d_name);
        if (!pid)
            continue;
        // A process that ended since the folder was listed is left out.
        if (auto name = shortNameOfProcess(*pid))
            processes.push_back({ *pid, std::move(*name) });
    }
    closedir(folder);
    std::sort(processes.begin(), processes.end(),
        [](const ZVProcessRecord& a, const ZVProcessRecord& b) { return a.pid < b.pid; });
    return processes;
}

bool ZVProcessIsRunning(std::string_view name)
{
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
        if (record.name != applicationName || stat(("/proc/" + std::to_string(record.pid)).c_str(), &info) != 0
            || info.st_uid != getuid())
            continue;
        asked = kill(record.pid, SIGTERM) == 0 || asked;
    }
    if (!asked)
        return fail("No running application named " + std::string(applicationName));
    return true;
}

std::vector<std::string> ZVLoginItems()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(autostartFolder(), error)) {
        const auto path = item.path();
        if (path.extension() != ".desktop" || !item.is_regular_file(error) || autostartEntryIsHidden(path.string()))
            continue;
        names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<ZVLoginItemRecord>> ZVLoginItemRecords(const std::string& user)
{
    const auto domain = loginWindowDomainOf(user);
    if (!domain)
        return std::nullopt;
    const auto list = domain->value(kAutoLaunchedKey);
    if (!list || list->GetType() != PLIST_ARRAY)
        return std::nullopt;
    std::vector<ZVLoginItemRecord> records;
    for (const auto& node : platform::plistArrayElements(list.get())) {
        if (node->GetType() != PLIST_DICT)
            continue;
        const auto& record = *static_cast<const PList::Dictionary*>(node.get());
        records.push_back({ platform::plistString(entry(record, "Path")), platform::plistBool(entry(record, "Hide"), false) });
    }
    return records;
}

bool ZVItemIsOpenedAtLogin(const std::string& itemPath, const std::optional<std::string>& user)
{
    if (!user) {
        const auto names = ZVLoginItems();
        return std::find(names.begin(), names.end(), itemName(itemPath)) != names.end();
    }
    const auto records = ZVLoginItemRecords(*user);
    return records && std::any_of(records->begin(), records->end(),
                          [&](const ZVLoginItemRecord& record) { return record.path == itemPath; });
}

bool ZVSetItemIsOpenedAtLogin(const std::string& itemPath, bool open, bool hidden, const std::optional<std::string>& user)
{
    if (!user)
        return setCurrentUserItem(itemPath, open);
    return setOtherUserItem(itemPath, open, hidden, *user);
}

bool ZVLocalFirewallIsActive()
{
    const std::string version = systemVersionOrZero();
    if (ZVCompareSystemVersion(version, "10.2") < 0)
        return false;
    if (ZVCompareSystemVersion(version, "10.5") < 0) {
        const auto content = systemDictionary("/Library/Preferences/com.apple.sharing.firewall.plist");
        return content && platform::plistBool(entry(*content, "state"), false);
    }
    const auto content = systemDictionary("/Library/Preferences/com.apple.alf.plist");
    return content && platform::plistInteger(entry(*content, "globalstate"), 0) != 0;
}

bool ZVLocalFirewallBlocksPort(std::uint16_t port, std::string_view protocol)
{
    const std::string version = systemVersionOrZero();
    if (ZVCompareSystemVersion(version, "10.2") < 0 || ZVCompareSystemVersion(version, "10.4") > 0)
        return false;
    const auto content = systemDictionary("/Library/Preferences/com.apple.sharing.firewall.plist");
    if (!content)
        return false;
    const char* listKey = nullptr;
    if (protocol == "tcp") {
        listKey = "allports";
    } else if (protocol == "udp") {
        if (!platform::plistBool(entry(*content, "udpenabled"), false))
            return false;
        listKey = "alludpports";
    } else {
        return false;
    }
    for (const auto& item : platform::plistArrayElements(entry(*content, listKey))) {
        if (item->GetType() != PLIST_STRING) {
            if (platform::plistInteger(item.get(), -1) == port)
                return false;
            continue;
        }
        const std::string text = platform::plistString(item.get());
        const auto dash = text.find('-');
        const long long first = ZVLongLongValue(std::string_view(text).substr(0, dash));
        const long long last = dash == std::string::npos ? first : ZVLongLongValue(std::string_view(text).substr(dash + 1));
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
    const long long globalState = platform::plistInteger(entry(*content, "globalstate"), 0);
    if (globalState == 0)
        return false;
    if (globalState == 2)
        return true;
    for (const auto& node : platform::plistArrayElements(entry(*content, "applications"))) {
        if (node->GetType() != PLIST_DICT)
            continue;
        const auto& record = *static_cast<const PList::Dictionary*>(node.get());
        if (platform::plistString(entry(record, "bundleid")) == bundleIdentifier)
            return platform::plistInteger(entry(record, "state"), 0) == 2;
    }
    return false;
}
