// zerva_ea_launcher_agent: started by the user's launch service whenever the launch folder holds
// command files; runs the launcher once for each and exits.

#include "LaunchAgent.h"

// The tool's information property list, kept in a section of its own.
extern "C" __attribute__((used, section(".info_plist"))) const char kZervaInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.zerva.drivestead.zerva_ea_launcher_agent</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>zerva_ea_launcher_agent</string>\n"
    "</dict>\n</plist>\n";

int main()
{
    return runLaunchAgent();
}
