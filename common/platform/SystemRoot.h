#pragma once

#include <string>
#include <string_view>

// Where the platform's fixed paths live on this machine.
//
// Every absolute path that the programs use ("/Library/...", "/usr/sbin/diskutil") is resolved
// under the system root, which is "/" unless ZERVA_ROOT names another folder. Tests and the demo
// set ZERVA_ROOT to a private folder so that nothing touches the real one.
namespace platform {

// The system root without a trailing slash ("" for "/"). Read once per call with secure_getenv,
// so a set-user-id program ignores it.
std::string systemRoot();

// The system root that a ZERVA_ROOT value names, in systemRoot()'s form ("" for "/" and for "").
std::string systemRootFromValue(std::string_view value);

// absolutePath resolved under the system root: systemPath("/Library/Logs") is
// "<root>/Library/Logs". A relative path is returned unchanged.
std::string systemPath(std::string_view absolutePath);

// The current user's home folder: HOME when set and not empty, else the password entry's folder.
std::string homeFolder();

// relativePath inside the current user's home folder ("Library/Logs/x.log").
std::string homePath(std::string_view relativePath);

// Creates path and its missing parents with the given mode; true when the folder exists after.
bool makeFolders(const std::string& path, unsigned mode = 0755);

}  // namespace platform
