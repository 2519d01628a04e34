#pragma once

#include <optional>
#include <string>

// Application bundles as the launcher client and the launch agent need them.
//
// An application is a folder "Name.app" holding "Contents/Info.plist" (its CFBundleIdentifier)
// and "Contents/MacOS/" (its executables). Applications are looked for in <system root>/Applications,
// then in ~/Applications.
namespace launcher_bundles {

// The path of the first application whose bundle identifier is identifier; none when there is none.
std::optional<std::string> applicationPathForBundleIdentifier(const std::string& identifier);

// The bundle identifier of the application whose executable this process runs; none when the
// executable does not lie in an application's "Contents/MacOS" folder.
std::optional<std::string> mainBundleIdentifier();

// The path of the auxiliary executable name inside an application bundle.
std::string auxiliaryExecutablePath(const std::string& bundlePath, const std::string& name);

// The CFBundleIdentifier of the bundle at bundlePath; none when its Info.plist lacks one.
std::optional<std::string> bundleIdentifierOfBundle(const std::string& bundlePath);

}  // namespace launcher_bundles
