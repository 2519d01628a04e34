#ifndef SAVRANO_PRO_ENGINE_SUPPORT_H
#define SAVRANO_PRO_ENGINE_SUPPORT_H

/*
 * What the KSP plug-in calls in Savrano Pro's engine library. The library is the product's
 * (installed at zerva::kSavranoEnginePath); the plug-in loads it at run time and finds these C
 * functions by name. A stand-in with the same functions serves tests and the demo.
 *
 * - TQX5Script_allScripts: a new snapshot of the product's scripts in the product's order (NULL
 *   when there are none to read); released with TQX5ScriptArray_release.
 * - TQX5Script_name, TQX5Script_scriptFileURL: UTF-8 texts owned by the snapshot, or NULL when
 *   the script has none.
 * - TQX5Script_iconData: the icon's image data owned by the snapshot, its length in *size; NULL
 *   (and 0) when there is none.
 * - TQX5DaemonCommunicationManager_sharedInstance / _launchScriptAtURL: asks the product to run
 *   the script whose file URL is given; nonzero when the product accepted.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TQX5Script TQX5Script;
typedef struct TQX5ScriptArray TQX5ScriptArray;
typedef struct TQX5DaemonCommunicationManager TQX5DaemonCommunicationManager;

TQX5ScriptArray* TQX5Script_allScripts(void);
size_t TQX5ScriptArray_count(const TQX5ScriptArray* scripts);
const TQX5Script* TQX5ScriptArray_at(const TQX5ScriptArray* scripts, size_t index);
void TQX5ScriptArray_release(TQX5ScriptArray* scripts);

const char* TQX5Script_name(const TQX5Script* script);
const char* TQX5Script_scriptFileURL(const TQX5Script* script);
const unsigned char* TQX5Script_iconData(const TQX5Script* script, size_t* size);

TQX5DaemonCommunicationManager* TQX5DaemonCommunicationManager_sharedInstance(void);
int TQX5DaemonCommunicationManager_launchScriptAtURL(TQX5DaemonCommunicationManager* manager, const char* url);

#ifdef __cplusplus
}
#endif

#endif
