#pragma once

// ZERVA_INFO_PLIST_SECTION(identifier, name): the program's information property list
// (CFBundleIdentifier and CFBundleName, both string literals), kept in the executable's section
// ".info_plist" so that tools can read the program's identity without running it. Once per
// program, at file scope outside any namespace.
#define ZERVA_INFO_PLIST_SECTION(identifier, name)                                                                \
    extern "C" __attribute__((used, section(".info_plist"))) const char kZervaInfoPlist[] =                        \
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                            \
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n" \
        "<plist version=\"1.0\">\n<dict>\n"                                                                        \
        "\t<key>CFBundleIdentifier</key>\n\t<string>" identifier "</string>\n"                                     \
        "\t<key>CFBundleName</key>\n\t<string>" name "</string>\n"                                                 \
        "</dict>\n</plist>\n"
