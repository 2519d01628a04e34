#pragma once

#include "TQX5ShortcutButtonProtocol.h"

#include <string>

// The KSP plug-in: offers Savrano Pro's scripts through the engine library of the product and
// asks the engine to launch them. One instance per process, created on first use.
class TQX5ShortcutButtonPluginObject {
public:
    // The shared instance; created under a lock on the first call, never destroyed.
    static TQX5ShortcutButtonPluginObject* sharedPluginInstance();

    // Calls sink for each script of the engine, in the engine's order; the number of scripts,
    // or -1 when the engine gave no list.
    int scriptsInformations(TQX5ScriptSink sink, void* context) const;

    // The engine's answer to launching the script with that file URL.
    bool launchScriptWithIdentifier(const char* identifier) const;

private:
    TQX5ShortcutButtonPluginObject() = default;
};

// True when data starts like an image file an image reader takes (PNG, JPEG, GIF, TIFF, ICNS,
// BMP).
bool TQX5LooksLikeImage(const unsigned char* data, size_t size);
