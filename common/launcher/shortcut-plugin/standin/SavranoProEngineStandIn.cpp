// A stand-in for Savrano Pro's engine library, for tests and the demo.
//
// Installed in place of the product's library, it reads the scripts from Resources/Scripts.plist
// next to itself (the folder holding the library): an array of dictionaries with the optional
// keys "name" (string), "url" (string) and "icon" (data). Launching a script appends its URL and
// a line feed to Resources/launches.log; the answer is yes when the URL is one of the scripts'.
#include "launcher/shortcut-plugin/SavranoProEngineSupport.h"

#include <plist/plist.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility exports them even from a build that
// hides its symbols, so a host can look them up by name.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// A field stays empty when its key is absent or holds another type. The strings own the bytes that
// the accessor functions below point into.
struct TQX5Script {
    std::optional<std::string> name;
    std::optional<std::string> url;
    std::optional<std::string> icon;
};

// Owns the scripts: every pointer got through TQX5ScriptArray_at or a script accessor dangles once
// the array is released.
struct TQX5ScriptArray {
    std::vector<TQX5Script> scripts;
};

struct TQX5DaemonCommunicationManager {
};

namespace {

std::string resourcesFolder()
{
    // dladdr names the loaded object that contains this very function, so the folder follows the
    // library file and not the host's program or, for an absolute path, its working directory.
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&resourcesFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    // "/opt/x/engine.so" gives "/opt/x/Resources"; a bare "engine.so" gives "./Resources".
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return path + "/Resources";
}

std::optional<std::string> stringItem(plist_t dictionary, const char* key)
{
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::optional<std::string> value;
    if (text)
        value = std::string(text);
    // libplist hands out a copy that the caller must free, while the node itself still belongs to
    // the dictionary. free accepts the null left when no text came.
    free(text);
    return value;
}

std::optional<std::string> dataItem(plist_t dictionary, const char* key)
{
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::optional<std::string> value;
    // The length is passed explicitly because icon data may hold zero bytes, which would cut a C
    // string short.
    if (bytes)
        value = std::string(bytes, static_cast<size_t>(length));
    free(bytes);
    return value;
}

// The fixture's scripts; none when the file is missing or not an array.
std::optional<std::vector<TQX5Script>> readScripts()
{
    std::ifstream file(resourcesFolder() + "/Scripts.plist", std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    if (!bytes.empty())
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    std::optional<std::vector<TQX5Script>> scripts;
    if (plist_get_node_type(root) == PLIST_ARRAY) {
        // From here an empty array answers an empty list, which differs from the nothing answered
        // for an unreadable file or another root type.
        scripts.emplace();
        for (uint32_t index = 0; index < plist_array_get_size(root); ++index) {
            plist_t item = plist_array_get_item(root, index);
            // Skipped items leave no gap: an array of dictionary, string, dictionary gives two
            // scripts, at indexes 0 and 1.
            if (plist_get_node_type(item) != PLIST_DICT)
                continue;
            scripts->push_back({ stringItem(item, "name"), stringItem(item, "url"), dataItem(item, "icon") });
        }
    }
    // Frees the items along with the root, which is fine since the scripts hold copies.
    plist_free(root);
    return scripts;
}

}  // namespace

// Reads the file anew on each call and gives the caller an array of its own, to be ended with
// TQX5ScriptArray_release.
STANDIN_EXPORT TQX5ScriptArray* TQX5Script_allScripts(void)
{
    auto scripts = readScripts();
    if (!scripts)
        return nullptr;
    return new TQX5ScriptArray { std::move(*scripts) };
}

STANDIN_EXPORT size_t TQX5ScriptArray_count(const TQX5ScriptArray* scripts)
{
    return scripts ? scripts->scripts.size() : 0;
}

STANDIN_EXPORT const TQX5Script* TQX5ScriptArray_at(const TQX5ScriptArray* scripts, size_t index)
{
    return scripts && index < scripts->scripts.size() ? &scripts->scripts[index] : nullptr;
}

STANDIN_EXPORT void TQX5ScriptArray_release(TQX5ScriptArray* scripts)
{
    delete scripts;
}

STANDIN_EXPORT const char* TQX5Script_name(const TQX5Script* script)
{
    return script && script->name ? script->name->c_str() : nullptr;
}

STANDIN_EXPORT const char* TQX5Script_scriptFileURL(const TQX5Script* script)
{
    return script && script->url ? script->url->c_str() : nullptr;
}

STANDIN_EXPORT const unsigned char* TQX5Script_iconData(const TQX5Script* script, size_t* size)
{
    // The size is written even without an icon, as 0, so the caller doesn't read an unset value.
    if (size)
        *size = script && script->icon ? script->icon->size() : 0;
    return script && script->icon ? reinterpret_cast<const unsigned char*>(script->icon->data()) : nullptr;
}

STANDIN_EXPORT TQX5DaemonCommunicationManager* TQX5DaemonCommunicationManager_sharedInstance(void)
{
    // Created on the first call and shared by all later ones; callers must not free it.
    static TQX5DaemonCommunicationManager instance;
    return &instance;
}

STANDIN_EXPORT int TQX5DaemonCommunicationManager_launchScriptAtURL(TQX5DaemonCommunicationManager*, const char* url)
{
    if (!url)
        return 0;
    // URL and line feed go out in one write on an O_APPEND descriptor, so each record lands at the
    // end of the log as it is then.
    const std::string line = std::string(url) + "\n";
    const int fd = open((resourcesFolder() + "/launches.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    bool known = false;
    // The check comes after the logging, so an unknown URL is still recorded although the answer
    // is 0. The comparison is exact, byte for byte.
    if (auto scripts = readScripts()) {
        for (const TQX5Script& script : *scripts)
            known = known || (script.url && *script.url == url);
    }
    return written && known;
}
