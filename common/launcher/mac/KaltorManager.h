#pragma once

#include "launcher/shortcut-plugin/TQX5ShortcutButtonProtocol.h"

#include <optional>
#include <string>
#include <vector>

// One script of a partner product as its shortcut plug-in reports it. The fields are filled in
// the order name, identifier, icon: when one is missing, the ones after it are missing too.
struct KaltorScriptEntry {
    std::optional<std::string> name;
    std::optional<std::string> identifier;
    std::optional<std::string> icon;  // image data; the launcher does not use it

    bool operator==(const KaltorScriptEntry&) const = default;
};

// Reads a partner product's scripts through its shortcut plug-in and launches them. The plug-in
// is a resource of the manager's bundle, loaded once per process and never unloaded.
class KaltorManager {
public:
    // Loads the plug-in of the product (Savrano Pro's for "com.kaltor.savranopro", Copiola's for
    // any other id) from managerBundle's resources. False, after the log line "Error Plugin not
    // loaded : plugin = <bundle>, path = <path>", when it cannot be loaded.
    bool createInstanceWithBundleID(const std::string& productBundleId, const std::optional<std::string>& managerBundle);

    // scripts := the loaded plug-in's script list (none when it gives none); nothing without a
    // plug-in.
    void setScriptsFromInstance();

    // Loads the plug-in, reads its list and answers it; none when the plug-in cannot be loaded.
    const std::optional<std::vector<KaltorScriptEntry>>& scriptsArrayWithBundleID(
        const std::string& productBundleId, const std::optional<std::string>& managerBundle);

    // The identifier of the first script whose name equals name ignoring letter case; with no
    // name, the identifier of the first script; none when nothing matches.
    std::optional<std::string> scriptURLfromScriptName(const std::optional<std::string>& name) const;

    // Without a plug-in, nothing. With an identifier, asks the plug-in to launch that script;
    // without one, opens Savrano Pro.
    void runScript(const std::optional<std::string>& identifier);

    // True when some script's name equals name ignoring letter case.
    bool scriptExists(const std::string& name) const;

    // Loads, reads the list, then scriptURLfromScriptName.
    std::optional<std::string> scriptURLWithBundleID(const std::string& productBundleId,
        const std::optional<std::string>& scriptName, const std::optional<std::string>& managerBundle);

    const std::optional<std::vector<KaltorScriptEntry>>& scripts() const { return mScripts; }
    void setScripts(std::optional<std::vector<KaltorScriptEntry>> scripts) { mScripts = std::move(scripts); }

    // True when a and b are equal ignoring letter case (Unicode simple case mapping, UTF-8).
    static bool namesMatch(const std::string& a, const std::string& b);

private:
    const TQX5ShortcutButtonProtocol* mPlugin = nullptr;
    void* mPluginInstance = nullptr;
    std::optional<std::vector<KaltorScriptEntry>> mScripts;
};
