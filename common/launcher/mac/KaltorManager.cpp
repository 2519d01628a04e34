/*
 * Loads a product's plug-in from the manager's bundle with dlopen, copies its script list into
 * memory, and finds scripts by name or launches them through the plug-in's function table.
 * createInstanceWithBundleID has to come first: it sets the table and instance that
 * setScriptsFromInstance and runScript use, and both do nothing without them. Name lookups read
 * only the copied list, so they also work on a list given through setScripts. Names are compared
 * by case-folded code points, not by bytes.
 */
#include "KaltorManager.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ApplicationBundles.h"
#include "platform/Utf8Text.h"
#include "platform/ZervaApplications.h"

#include <dlfcn.h>
#include <locale.h>
#include <wctype.h>

#include <cstddef>
#include <filesystem>

namespace {

// The plug-in's operation table, or null when the bundle cannot be loaded or speaks another
// version of the interface.
const TQX5ShortcutButtonProtocol* loadPlugin(const std::string& bundlePath)
{
    const auto executable = platform::bundleExecutablePath(bundlePath);
    if (!executable)
        return nullptr;
    // RTLD_NOW makes a plug-in with unresolved functions fail here, not at a later call;
    // RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
    void* handle = dlopen(executable->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    const auto entry = reinterpret_cast<TQX5ShortcutButtonPluginFunction>(dlsym(handle, TQX5_SHORTCUT_BUTTON_PLUGIN_ENTRY));
    const TQX5ShortcutButtonProtocol* protocol = entry ? entry(TQX5_SHORTCUT_BUTTON_PROTOCOL_VERSION) : nullptr;
    // Version and size are checked before the function pointers are read: the table must reach at
    // least through launchScriptWithIdentifier, and a longer one is accepted.
    const bool usable = protocol && protocol->version == TQX5_SHORTCUT_BUTTON_PROTOCOL_VERSION
        && protocol->size >= offsetof(TQX5ShortcutButtonProtocol, launchScriptWithIdentifier) + sizeof protocol->launchScriptWithIdentifier
        && protocol->sharedPluginInstance && protocol->scriptsInformations && protocol->launchScriptWithIdentifier;
    if (!usable) {
        dlclose(handle);
        return nullptr;
    }
    return protocol;  // stays loaded until the process ends
}

// Handed to the plug-in's scriptsInformations; context is the entries vector of
// setScriptsFromInstance. Text and icon are copied, so an entry holds no pointer into the
// plug-in's memory. A script without a name still adds an empty entry.
void collectScript(void* context, const TQX5ScriptInformation* script)
{
    auto& entries = *static_cast<std::vector<KaltorScriptEntry>*>(context);
    KaltorScriptEntry entry;
    if (script && script->name) {
        entry.name = script->name;
        if (script->identifier) {
            entry.identifier = script->identifier;
            if (script->icon)
                entry.icon = std::string(reinterpret_cast<const char*>(script->icon), script->iconSize);
        }
    }
    entries.push_back(std::move(entry));
}

// The next code point of text at index (advanced); a byte that does not start a well-formed
// sequence stands for itself, above the Unicode range, so it only ever equals the same byte.
char32_t nextCodePoint(const std::string& text, size_t& index)
{
    if (const auto codePoint = platform::decodeUTF8(text, index))
        return *codePoint;
    // A lone byte 0xE9 becomes 0x1100E9; moving on by one byte keeps the caller's loop advancing.
    return 0x110000 + static_cast<unsigned char>(text[index++]);
}

}  // namespace

bool KaltorManager::createInstanceWithBundleID(const std::string& productBundleId, const std::optional<std::string>& managerBundle)
{
    // Cleared first, so a failed load can't leave the previous product's plug-in in use.
    mPlugin = nullptr;
    mPluginInstance = nullptr;
    const char* resourceName = productBundleId == zerva::kSavranoBundleIdentifier ? zerva::kSavranoPluginName : zerva::kCopiolaPluginName;
    const auto path = managerBundle ? platform::pathForResource(*managerBundle, resourceName, zerva::kPluginResourceType) : std::nullopt;
    const TQX5ShortcutButtonProtocol* plugin = path ? loadPlugin(*path) : nullptr;
    void* instance = plugin ? plugin->sharedPluginInstance() : nullptr;
    if (!instance) {
        const std::string bundle = path ? std::filesystem::path(*path).filename().string() : "(null)";
        ZVLog("Error Plugin not loaded : plugin = %s, path = %s", bundle.c_str(), path ? path->c_str() : "(null)");
        return false;
    }
    mPlugin = plugin;
    mPluginInstance = instance;
    return true;
}

void KaltorManager::setScriptsFromInstance()
{
    if (!mPlugin)
        return;
    std::vector<KaltorScriptEntry> entries;
    // A negative result discards whatever was collected and leaves no list, which is distinct from
    // an empty list.
    if (mPlugin->scriptsInformations(mPluginInstance, collectScript, &entries) < 0)
        mScripts.reset();
    else
        mScripts = std::move(entries);
}

const std::optional<std::vector<KaltorScriptEntry>>& KaltorManager::scriptsArrayWithBundleID(
    const std::string& productBundleId, const std::optional<std::string>& managerBundle)
{
    createInstanceWithBundleID(productBundleId, managerBundle);
    setScriptsFromInstance();
    return mScripts;
}

std::optional<std::string> KaltorManager::scriptURLfromScriptName(const std::optional<std::string>& name) const
{
    if (!mScripts || mScripts->empty())
        return std::nullopt;
    if (!name)
        return mScripts->front().identifier;
    for (const KaltorScriptEntry& entry : *mScripts) {
        // The first match decides: if it has no identifier the answer is none, even when a later
        // script has the same name.
        if (entry.name && namesMatch(*entry.name, *name))
            return entry.identifier;
    }
    return std::nullopt;
}

void KaltorManager::runScript(const std::optional<std::string>& identifier)
{
    if (!mPlugin)
        return;
    if (identifier)
        mPlugin->launchScriptWithIdentifier(mPluginInstance, identifier->c_str());
    else
        platform::launchApplication(zerva::kSavranoBundleIdentifier);
}

bool KaltorManager::scriptExists(const std::string& name) const
{
    if (!mScripts)
        return false;
    for (const KaltorScriptEntry& entry : *mScripts) {
        if (entry.name && namesMatch(*entry.name, name))
            return true;
    }
    return false;
}

std::optional<std::string> KaltorManager::scriptURLWithBundleID(const std::string& productBundleId,
    const std::optional<std::string>& scriptName, const std::optional<std::string>& managerBundle)
{
    scriptsArrayWithBundleID(productBundleId, managerBundle);
    return scriptURLfromScriptName(scriptName);
}

bool KaltorManager::namesMatch(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    // Made once and kept, so matching doesn't depend on the process's locale; if it can't be made,
    // only ASCII letters are folded.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const auto fold = [](char32_t c) -> char32_t {
        if (c >= 0x110000)
            return c;
        // Upper case first, then lower, joins letters that share a capital: ς and σ both become Σ,
        // then σ.
        if (unicode)
            return static_cast<char32_t>(towlower_l(static_cast<wint_t>(towupper_l(static_cast<wint_t>(c), unicode)), unicode));
        return c < 0x80 ? static_cast<char32_t>(towlower(static_cast<wint_t>(c))) : c;
    };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (fold(nextCodePoint(a, i)) != fold(nextCodePoint(b, j)))
            return false;
    }
    // Both must be used up: "Scan" against "Scanner" leaves the loop with i and j at 4, short of
    // 7, so they differ.
    return i == a.size() && j == b.size();
}
