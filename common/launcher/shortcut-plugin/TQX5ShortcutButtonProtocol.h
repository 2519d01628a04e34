#ifndef TQX5_SHORTCUT_BUTTON_PROTOCOL_H
#define TQX5_SHORTCUT_BUTTON_PROTOCOL_H

/*
 * The shortcut-button plug-in interface, version 1.
 *
 * A partner product offers its backup scripts to the launcher through a plug-in: a bundle
 * "<name>.bundle" among the manager's resources whose Contents/MacOS/<CFBundleExecutable> is a
 * shared library. The launcher loads it by absolute path (dlopen, local symbols) and calls the
 * one exported C function TQX5ShortcutButtonPlugin. Everything crosses as plain C: a plug-in can
 * be built with any compiler and needs no library of ours.
 *
 * Rules:
 * - TQX5ShortcutButtonPlugin(hostVersion) answers the plug-in's operation table, or NULL when
 *   the plug-in cannot work (an engine it needs is missing) or hostVersion is 0. The table
 *   stays valid until the process ends. Its version is the interface version the plug-in speaks; size is sizeof(TQX5ShortcutButtonProtocol) as the plug-in was built. A host accepts
 *   a table of its own major version whose size covers every member it calls; members are only
 *   ever added at the end.
 * - sharedPluginInstance answers the plug-in's single instance (created on the first call, kept
 *   until the process ends; never NULL once the table was given).
 * - scriptsInformations calls sink once per script, in the product's order, and answers the
 *   number of scripts, or -1 when the list could not be read. Strings are UTF-8 and zero-ended
 *   and, with the icon bytes, valid only during the sink call. The fields of an entry are filled
 *   in the order name, identifier, icon: when one is missing (NULL), the ones after it are NULL
 *   too.
 * - launchScriptWithIdentifier asks the product to run the script with that identifier (an
 *   identifier given out by scriptsInformations) and answers the product's answer: nonzero when
 *   it accepted the request.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TQX5_SHORTCUT_BUTTON_PROTOCOL_VERSION 1u
#define TQX5_SHORTCUT_BUTTON_PLUGIN_ENTRY "TQX5ShortcutButtonPlugin"

typedef struct TQX5ScriptInformation {
    const char* name;          /* the script's display name */
    const char* identifier;    /* what launchScriptWithIdentifier takes; a file URL for Savrano Pro */
    const unsigned char* icon; /* the icon's image data (PNG, TIFF, ICNS ...) */
    size_t iconSize;           /* bytes at icon; 0 when icon is NULL */
} TQX5ScriptInformation;

typedef void (*TQX5ScriptSink)(void* context, const TQX5ScriptInformation* script);

typedef struct TQX5ShortcutButtonProtocol {
    uint32_t version;
    uint32_t size;
    void* (*sharedPluginInstance)(void);
    int (*scriptsInformations)(void* instance, TQX5ScriptSink sink, void* context);
    int (*launchScriptWithIdentifier)(void* instance, const char* identifier);
} TQX5ShortcutButtonProtocol;

typedef const TQX5ShortcutButtonProtocol* (*TQX5ShortcutButtonPluginFunction)(uint32_t hostVersion);

/* Exported by every plug-in. */
const TQX5ShortcutButtonProtocol* TQX5ShortcutButtonPlugin(uint32_t hostVersion);

#ifdef __cplusplus
}
#endif

#endif
