#pragma once

#include <optional>
#include <string>
#include <vector>

// Application bundles and the Launch Services calls made on them.
//
// A bundle is a folder "Name.app" (an application) or "Name.bundle" (a loadable plug-in) holding
// Contents/Info.plist (XML or binary property list), Contents/MacOS/<CFBundleExecutable> and
// Contents/Resources/. Applications are found by bundle identifier in <system root>/Applications,
// then in ~/Applications: the ".app" folders directly inside, and those one folder further down
// (a maker's folder such as Applications/Utilities), in name order. Nothing is cached: every call
// looks at the folders as they are.
namespace platform {

// The folders searched for applications, in search order.
std::vector<std::string> applicationFolders();

// The path of the first application whose CFBundleIdentifier equals bundleIdentifier exactly;
// none when no application has it (or the identifier is empty).
std::optional<std::string> findApplication(const std::string& bundleIdentifier);

// The applications of the application folders as they were when the catalog was made, for a
// short-lived program that asks about several: find answers what findApplication answered then.
class ApplicationCatalog {
public:
    ApplicationCatalog();
    std::optional<std::string> find(const std::string& bundleIdentifier) const;

private:
    std::vector<std::pair<std::string, std::string>> mApplications;  // identifier, path; search order
};

// The text under key in the bundle's Contents/Info.plist (XML or binary); none when the file is
// missing, larger than 1 MiB or no property list, or holds no text under key.
std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key);

// CFBundleIdentifier of the bundle at bundlePath; empty when it has none or is no bundle.
std::string bundleIdentifier(const std::string& bundlePath);

// Contents/MacOS/<CFBundleExecutable> of the bundle; none when Info.plist names no executable,
// the name is not a plain file name, or the file does not exist.
std::optional<std::string> bundleExecutablePath(const std::string& bundlePath);

// Contents/MacOS/<name> of the bundle when that file exists (a helper program shipped inside).
std::optional<std::string> pathForAuxiliaryExecutable(const std::string& bundlePath, const std::string& name);

// Contents/Resources/<name>.<type> of the bundle when it exists (file or folder); none for a name
// or type holding "/" or naming "." or "..".
std::optional<std::string> pathForResource(const std::string& bundlePath, const std::string& name, const std::string& type);

// The bundle the running program lives in (the program is Contents/MacOS/<file> of it); none
// when it lives in no bundle.
std::optional<std::string> mainBundlePath();

// Starts the application at bundlePath detached (its executable without arguments); false when
// it has no executable or could not be started.
bool openApplication(const std::string& bundlePath);

// findApplication, then openApplication; false when it is not found or could not be started.
bool launchApplication(const std::string& bundleIdentifier);

}  // namespace platform
