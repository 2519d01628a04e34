#pragma once

#include <optional>
#include <string>

// Versions of installed bundles (kernel extensions, applications).
namespace kzr {

// The "CFBundleVersion" of the bundle at bundlePath (read from Contents/Info.plist, XML or
// binary); nothing when the file is missing, unreadable or has no such text.
std::optional<std::string> bundleVersion(const std::string& bundlePath);

// Compares two version texts the way people read them: runs of digits compare as numbers
// ("1.2.13" is newer than "1.2.9"), every other character compares as it stands.
// Negative when a is older, 0 when equal, positive when a is newer.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace kzr
