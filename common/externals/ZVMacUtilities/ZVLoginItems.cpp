/*
 * Lists, tests and changes the items opened at login, in one of two stores. Without a user name it
 * works on the current user's autostart folder, where an item is a .desktop file known by its
 * name. With a user name it works on an array in that user's loginwindow preferences, where an
 * item is a record known by its exact path. The public functions choose the store by whether user
 * holds a value, so an empty string still means the second store and finds no user there.
 */
#include "ZVLoginItems.h"

#include "platform/Accounts.h"
#include "platform/AtomicFile.h"
#include "platform/PreferenceDomain.h"
#include "platform/PropertyListFile.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    // The size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The item's name: its last path component without extension.
std::string itemName(const std::string& itemPath)
{
    // "/Applications/Foo.app/" gives "Foo". Without removing the slash first, nothing would be
    // left after the last one.
    std::string name = withoutTrailingSlashes(itemPath);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // A dot in first place starts a hidden file's name and no extension, so ".profile" stays
    // whole. Only the last extension goes: "a.tar.gz" gives "a.tar".
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string autostartFolder()
{
    const char* configHome = secure_getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, since it would depend on the current folder. secure_getenv also
    // gives null when the program runs with raised rights, and then ~/.config is used.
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
        // In a file with CRLF line ends the carriage return would otherwise keep the group line
        // from comparing equal.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.rfind("Hidden", 0) == 0) {
            const auto equal = line.find('=');
            // 6 is the length of "Hidden": only spaces may stand between the key and the equals
            // sign, so a longer key such as "HiddenBy=true" is passed over.
            if (equal == std::string::npos || line.find_first_not_of(' ', 6) != equal)
                continue;
            const auto value = line.find_first_not_of(' ', equal + 1);
            // The first Hidden line of the group decides; later ones are not read.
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
    // A trailing slash would hide the ".app" ending from the test below.
    const std::string path = withoutTrailingSlashes(itemPath);
    std::error_code error;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 && std::filesystem::is_directory(path, error)) {
        if (const auto info = platform::readDictionaryPlist(path + "/Contents/Info.plist")) {
            const std::string executable = platform::plistStringValue(platform::plistDictItem(info.get(), "CFBundleExecutable"));
            // A name with a slash could lead out of the MacOS folder, so it is not used. In that
            // case, as for a missing name or an unreadable Info.plist, the bundle's own path is
            // returned.
            if (!executable.empty() && executable.find('/') == std::string::npos)
                return path + "/Contents/MacOS/" + executable;
        }
    }
    return path;
}

bool setCurrentUserItem(const std::string& itemPath, bool open)
{
    const std::string name = itemName(itemPath);
    // The name becomes a file name in the autostart folder. "/" leaves an empty name and ".." is
    // shortened to ".", and neither names an item.
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string folder = autostartFolder();
    const std::string entryPath = folder + "/" + name + ".desktop";
    if (!open) {
        std::error_code error;
        // Removing a file that does not exist is no error, so switching off an item that was never
        // on succeeds.
        std::filesystem::remove(entryPath, error);
        return !error;
    }
    if (!platform::makeFolders(folder, 0700))
        return false;
    // Two layers of escaping, in this order: first the quoting of the argument, then that of the
    // string value, which a reader undoes first. The path /opt/a$b becomes "/opt/a\$b" with its
    // quotes, and is written to the file as "/opt/a\\$b".
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + desktopString(name) + "\nExec="
        + desktopString(desktopExecArgument(executableOfItem(itemPath))) + "\n";
    return platform::writeFileAtomically(entryPath, text, 0644);
}

constexpr const char* kAutoLaunchedKey = "AutoLaunchedApplicationDictionary";

std::optional<platform::PreferenceDomain> loginWindowDomainOf(const std::string& user)
{
    const auto folder = user.empty() ? std::nullopt : platform::homeFolderOf(user);
    // The path of the preference file is built from this folder, so an unknown user, an empty
    // folder or a relative one gives no domain.
    if (!folder || folder->empty() || folder->front() != '/')
        return std::nullopt;
    const std::string home = withoutTrailingSlashes(*folder);
    return platform::PreferenceDomain::atFile(
        "loginwindow", platform::systemPath(home + "/Library/Preferences/loginwindow.plist"));
}

// A record {Path = itemPath, Hide = YES or NO} and nothing else.
bool isRecordOf(plist_t node, const std::string& itemPath)
{
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        return false;
    // A record with further keys is not taken for one made here, so setOtherUserItem keeps it even
    // if its path is the same.
    return plist_dict_get_size(node) == 2 && platform::plistStringValue(platform::plistDictItem(node, "Path")) == itemPath
        && platform::plistDictItemOfType(node, "Hide", PLIST_BOOLEAN);
}

// Rebuilds the list without the matching records and, when open is set, appends a fresh one at the
// end. Setting A on the list A, B, A thus gives B, A, and repeating the call adds no duplicate.
// Switching off only leaves the matches out.
bool setOtherUserItem(const std::string& itemPath, bool open, bool hidden, const std::string& user)
{
    auto domain = loginWindowDomainOf(user);
    if (!domain)
        return false;
    const bool stored = domain->updatePlist([&](plist_t content) {
        platform::PlistPtr items(plist_new_array());
        for (const plist_t old : platform::plistArrayItems(platform::plistDictItem(content, kAutoLaunchedKey))) {
            // The old nodes still belong to the old array, and a node can have only one parent, so
            // the new array gets copies.
            if (!isRecordOf(old, itemPath))
                plist_array_append_item(items.get(), plist_copy(old));
        }
        if (open) {
            platform::PlistPtr record = platform::plistNewDictionary();
            platform::plistDictSet(record.get(), "Path", platform::PlistPtr(plist_new_string(itemPath.c_str())));
            platform::plistDictSet(record.get(), "Hide", platform::PlistPtr(plist_new_bool(hidden)));
            // The array takes over the node, so the pointer gives up its ownership; otherwise the
            // record would be freed twice.
            plist_array_append_item(items.get(), record.release());
        }
        // This replaces the array that the loop was reading, so it has to come after the last use
        // of the old items.
        platform::plistDictSet(content, kAutoLaunchedKey, std::move(items));
    });
    if (!stored)
        platform::systemLog("Can't synchronize the preferences.");
    return stored;
}

}  // namespace

std::vector<std::string> ZVLoginItems()
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop instead of an
    // exception, and so an empty list.
    for (const auto& item : std::filesystem::directory_iterator(autostartFolder(), error)) {
        const auto path = item.path();
        if (path.extension() != ".desktop" || !item.is_regular_file(error) || autostartEntryIsHidden(path.string()))
            continue;
        // The stem of "Foo.desktop" is "Foo", the same form that itemName gives, so the two can be
        // compared.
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
    const platform::PlistPtr list = domain->valuePlist(kAutoLaunchedKey);
    // A missing list gives std::nullopt, while a stored empty one gives an empty vector.
    if (!list || plist_get_node_type(list.get()) != PLIST_ARRAY)
        return std::nullopt;
    std::vector<ZVLoginItemRecord> records;
    for (const plist_t record : platform::plistArrayItems(list.get())) {
        if (plist_get_node_type(record) != PLIST_DICT)
            continue;
        records.push_back({ platform::plistStringValue(platform::plistDictItem(record, "Path")),
            platform::plistBoolValue(platform::plistDictItem(record, "Hide"), false) });
    }
    return records;
}

// The two stores compare differently. For the current user, /A/Foo.app and /B/Foo.app both count
// as "Foo", and an entry that is switched off counts as absent. For a named user the path must
// match to the letter, so even a trailing slash makes a difference.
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
    // The hidden flag has a place only in the other store's records, so it has no effect here.
    if (!user)
        return setCurrentUserItem(itemPath, open);
    return setOtherUserItem(itemPath, open, hidden, *user);
}
