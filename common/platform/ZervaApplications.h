#pragma once

// Where the system's applications and the partner products live, and the names they go by.
//
// Applications are bundles found by bundle identifier (ApplicationBundles.h) under
// <system root>/Applications and ~/Applications:
//
//     Zerva Drivestead.app/                       the manager, "com.zerva.drivestead"
//         Contents/Info.plist                     CFBundleIdentifier, CFBundleExecutable
//         Contents/MacOS/Zerva Drivestead         the manager's executable
//         Contents/MacOS/zerva_ea_launcher        the events-and-actions launcher
//         Contents/Resources/Shortcut Button KSP Plugin.bundle   Savrano Pro's shortcut plug-in
//         Contents/Resources/Shortcut Button KCO Plugin.bundle   Copiola's shortcut plug-in
//     KZRStatusItem.app/                          the status item, "com.zerva.drivestead.statusitem"
//     Zerva Backup.app/                           the maker's backup application
//
// A loadable plug-in bundle has the same layout: Contents/Info.plist names the shared library in
// Contents/MacOS with CFBundleExecutable.
namespace zerva {

inline constexpr const char* kManagerBundleIdentifier = "com.zerva.drivestead";
inline constexpr const char* kManagerBundleName = "Zerva Drivestead.app";
// The manager's executable, and the name its process goes by in the process list.
inline constexpr const char* kManagerExecutableName = "Zerva Drivestead";

inline constexpr const char* kStatusItemBundleIdentifier = "com.zerva.drivestead.statusitem";
inline constexpr const char* kStatusItemBundleName = "KZRStatusItem.app";
inline constexpr const char* kStatusItemExecutableName = "KZRStatusItem";

// The launcher, an auxiliary executable of the manager's bundle.
inline constexpr const char* kLauncherExecutableName = "zerva_ea_launcher";

// The maker's backup application, opened by its path under the system root.
inline constexpr const char* kBackupBundleIdentifier = "com.zerva.zervabackup";
inline constexpr const char* kBackupApplicationPath = "/Applications/Zerva Backup.app";

// The partner's two backup products and their shortcut plug-ins (resources of type "bundle" of
// the manager's bundle).
inline constexpr const char* kSavranoBundleIdentifier = "com.kaltor.savranopro";
inline constexpr const char* kCopiolaBundleIdentifier = "com.kaltor.copiola";
inline constexpr const char* kSavranoPluginName = "Shortcut Button KSP Plugin";
inline constexpr const char* kCopiolaPluginName = "Shortcut Button KCO Plugin";
inline constexpr const char* kPluginResourceType = "bundle";

// Savrano Pro's engine library, installed by the product; the KSP plug-in loads it from here
// (under the system root).
inline constexpr const char* kSavranoEnginePath =
    "/Library/StartupItems/Kaltor Savrano Pro/SavranoProEngineSupport.framework/Versions/A/SavranoProEngineSupport";

}  // namespace zerva
