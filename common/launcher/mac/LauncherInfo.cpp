/*
 * Embeds an Info.plist section carrying the launcher executable's bundle identifier and name.
 */
#include "platform/InfoPlistSection.h"

ZERVA_INFO_PLIST_SECTION("com.zerva.drivestead.zerva_ea_launcher", "zerva_ea_launcher");
