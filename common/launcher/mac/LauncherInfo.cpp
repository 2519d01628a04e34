// The launcher's information property list, kept in a section of its own in the executable so
// that tools can read the program's identity without running it.
__attribute__((used, section(".info_plist"))) const char kLauncherInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n"
    "\t<string>com.zerva.drivestead.zerva_ea_launcher</string>\n"
    "\t<key>CFBundleName</key>\n"
    "\t<string>zerva_ea_launcher</string>\n"
    "</dict>\n"
    "</plist>\n";
