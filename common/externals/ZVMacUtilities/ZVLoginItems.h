#pragma once

#include <optional>
#include <string>
#include <vector>

// Login items. user: std::nullopt for the current user, else another user's login name.
//
// The current user's login items are the XDG autostart entries
// "$XDG_CONFIG_HOME/autostart/<name>.desktop" (~/.config when XDG_CONFIG_HOME is unset), an item
// known by its name (the path's last component without extension); entries marked "Hidden=true"
// are switched off. Another user's login items are the records of "AutoLaunchedApplicationDictionary"
// in that user's "loginwindow" preferences (<system root><home>/Library/Preferences/loginwindow.plist).
struct ZVLoginItemRecord {
    std::string path;
    bool hide = false;
};

// The names of the current user's login items.
std::vector<std::string> ZVLoginItems();
// Another user's login-item records; std::nullopt when the user or the list does not exist.
std::optional<std::vector<ZVLoginItemRecord>> ZVLoginItemRecords(const std::string& user);
bool ZVItemIsOpenedAtLogin(const std::string& itemPath, const std::optional<std::string>& user = std::nullopt);
// Switches the item on or off. For the current user an autostart entry is written that starts the
// item (an application bundle's executable for a ".app" folder); hidden has no XDG equivalent and
// only another user's record keeps it. Returns false when the change could not be written.
bool ZVSetItemIsOpenedAtLogin(const std::string& itemPath, bool open, bool hidden,
    const std::optional<std::string>& user = std::nullopt);
