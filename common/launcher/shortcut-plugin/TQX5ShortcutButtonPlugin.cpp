/*
 * Bridges the plug-in's C operation table to the engine library, which is loaded at run time. The
 * exported entry function hands out the table only once the engine has loaded; the table's
 * functions cast the opaque instance back to the shared object, whose methods call the engine
 * through the pointers found at load. Listing scripts takes a snapshot from the engine, passes
 * each entry to the caller's sink and then releases the snapshot.
 */
#include "TQX5ShortcutButtonPlugin.h"

#include "SavranoProEngineSupport.h"
#include "platform/SystemRoot.h"
#include "platform/ZervaApplications.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#ifndef TQX5_ENGINE_PATH
// A build can define this beforehand to load another library; the path still goes through
// systemPath.
#define TQX5_ENGINE_PATH zerva::kSavranoEnginePath
#endif

#define TQX5_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The engine's functions, found once per process in the engine library.
struct Engine {
    decltype(&TQX5Script_allScripts) allScripts = nullptr;
    decltype(&TQX5ScriptArray_count) count = nullptr;
    decltype(&TQX5ScriptArray_at) at = nullptr;
    decltype(&TQX5ScriptArray_release) release = nullptr;
    decltype(&TQX5Script_name) name = nullptr;
    decltype(&TQX5Script_scriptFileURL) scriptFileURL = nullptr;
    decltype(&TQX5Script_iconData) iconData = nullptr;
    decltype(&TQX5DaemonCommunicationManager_sharedInstance) daemon = nullptr;
    decltype(&TQX5DaemonCommunicationManager_launchScriptAtURL) launchScriptAtURL = nullptr;

    bool load()
    {
        const std::string path = platform::systemPath(TQX5_ENGINE_PATH);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        // The chain stops at the first missing symbol, so the engine counts as loaded only when
        // every function was found.
        const bool found = find(handle, "TQX5Script_allScripts", allScripts)
            && find(handle, "TQX5ScriptArray_count", count)
            && find(handle, "TQX5ScriptArray_at", at)
            && find(handle, "TQX5ScriptArray_release", release)
            && find(handle, "TQX5Script_name", name)
            && find(handle, "TQX5Script_scriptFileURL", scriptFileURL)
            && find(handle, "TQX5Script_iconData", iconData)
            && find(handle, "TQX5DaemonCommunicationManager_sharedInstance", daemon)
            && find(handle, "TQX5DaemonCommunicationManager_launchScriptAtURL", launchScriptAtURL);
        // On success the handle stays open for the life of the process, because the stored
        // pointers lead into the library.
        if (!found)
            dlclose(handle);
        return found;
    }

    template <typename Function>
    static bool find(void* handle, const char* symbol, Function& function)
    {
        // Function is deduced from the member passed in, which gives the untyped dlsym result the
        // signature declared in the engine header.
        function = reinterpret_cast<Function>(dlsym(handle, symbol));
        return function != nullptr;
    }
};

// The engine, or null when it cannot be loaded (the plug-in then does not load either).
const Engine* engine()
{
    // Initialised once, even with several threads calling. A failed load is remembered too:
    // installing the engine later has no effect until the process restarts.
    static const Engine* loaded = [] {
        static Engine instance;
        return instance.load() ? &instance : nullptr;
    }();
    return loaded;
}

void* sharedPluginInstance()
{
    return TQX5ShortcutButtonPluginObject::sharedPluginInstance();
}

int scriptsInformations(void* instance, TQX5ScriptSink sink, void* context)
{
    if (!instance)
        return -1;
    return static_cast<TQX5ShortcutButtonPluginObject*>(instance)->scriptsInformations(sink, context);
}

int launchScriptWithIdentifier(void* instance, const char* identifier)
{
    return instance && static_cast<TQX5ShortcutButtonPluginObject*>(instance)->launchScriptWithIdentifier(identifier);
}

// Filled by position, so the order must follow the members of TQX5ShortcutButtonProtocol.
const TQX5ShortcutButtonProtocol kProtocol {
    TQX5_SHORTCUT_BUTTON_PROTOCOL_VERSION,
    sizeof(TQX5ShortcutButtonProtocol),
    sharedPluginInstance,
    scriptsInformations,
    launchScriptWithIdentifier,
};

}  // namespace

TQX5ShortcutButtonPluginObject* TQX5ShortcutButtonPluginObject::sharedPluginInstance()
{
    static std::mutex lock;
    static TQX5ShortcutButtonPluginObject* slot = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!slot)
        slot = new TQX5ShortcutButtonPluginObject();
    return slot;
}

int TQX5ShortcutButtonPluginObject::scriptsInformations(TQX5ScriptSink sink, void* context) const
{
    const Engine* functions = engine();
    if (!functions)
        return -1;
    TQX5ScriptArray* scripts = functions->allScripts();
    if (!scripts)
        return -1;
    const size_t count = functions->count(scripts);
    for (size_t index = 0; index < count; ++index) {
        const TQX5Script* script = functions->at(scripts, index);
        // Zeroed for each script, so whatever is not reached stays null: a script with a name but
        // no URL is reported with a null identifier and no icon.
        TQX5ScriptInformation entry {};
        entry.name = script ? functions->name(script) : nullptr;
        if (entry.name)
            entry.identifier = functions->scriptFileURL(script);
        if (entry.identifier) {
            size_t size = 0;
            const unsigned char* data = functions->iconData(script, &size);
            // Data with an unknown signature is left out, and the entry goes on without an icon.
            if (data && TQX5LooksLikeImage(data, size)) {
                entry.icon = data;
                entry.iconSize = size;
            }
        }
        // Incomplete entries are passed on as well, which keeps the number of sink calls equal to
        // the engine's count.
        if (sink)
            sink(context, &entry);
    }
    // Names, URLs and icon bytes belong to the snapshot, so it can be released only after the last
    // sink call.
    functions->release(scripts);
    return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
}

bool TQX5ShortcutButtonPluginObject::launchScriptWithIdentifier(const char* identifier) const
{
    const Engine* functions = engine();
    if (!functions || !identifier)
        return false;
    return functions->launchScriptAtURL(functions->daemon(), identifier) != 0;
}

// Compares leading bytes only, so a match does not prove that the image can be decoded. Lengths
// are listed because the TIFF signatures contain a zero byte: strlen would give 3 for "II*\0" and
// 2 for "MM\0*" instead of 4.
bool TQX5LooksLikeImage(const unsigned char* data, size_t size)
{
    static const struct {
        const char* bytes;
        size_t size;
    } signatures[] = {
        { "\x89PNG\r\n\x1a\n", 8 }, { "\xff\xd8\xff", 3 }, { "GIF87a", 6 }, { "GIF89a", 6 },
        { "II*\0", 4 }, { "MM\0*", 4 }, { "icns", 4 }, { "BM", 2 },
    };
    for (const auto& signature : signatures) {
        if (size >= signature.size && std::memcmp(data, signature.bytes, signature.size) == 0)
            return true;
    }
    return false;
}

// Version 0 is refused before the engine is touched; every higher version gets the same table, and
// the first such call loads the engine.
TQX5_EXPORT const TQX5ShortcutButtonProtocol* TQX5ShortcutButtonPlugin(uint32_t hostVersion)
{
    if (hostVersion < 1 || !engine())
        return nullptr;
    return &kProtocol;
}
