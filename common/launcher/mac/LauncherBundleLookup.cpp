/*
 * Finds applications by the CFBundleIdentifier in their Info.plist. The search by identifier and
 * the lookup for the running process both end in bundleIdentifierOfBundle, and no result is kept
 * between calls. Failures are not reported apart: an unreadable property list or a missing key
 * gives none, just as an absent application does.
 */
#include "LauncherBundleLookup.h"

#include "PreferenceDomain.h"
#include "PropertyListFile.h"
#include "SystemRoot.h"

#include <filesystem>
#include <system_error>

namespace launcher_bundles {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> stringValueOf(const std::string& plistPath, const char* key)
{
    const auto content = platform::readDictionaryFile(plistPath);
    if (!content)
        return std::nullopt;
    const auto found = content->Find(key);
    // A value of another type, such as a number, counts as missing.
    if (found == content->End() || found->second->GetType() != PLIST_STRING)
        return std::nullopt;
    return platform::plistString(found->second);
}

}  // namespace

std::optional<std::string> bundleIdentifierOfBundle(const std::string& bundlePath)
{
    return stringValueOf(bundlePath + "/Contents/Info.plist", "CFBundleIdentifier");
}

std::optional<std::string> applicationPathForBundleIdentifier(const std::string& identifier)
{
    for (const std::string& folder : { platform::systemPath("/Applications"), platform::homePath("Applications") }) {
        std::error_code error;
        // A folder that can't be opened is passed over. increment sets error anew, so an entry
        // that is_directory can't judge doesn't end the scan.
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            const fs::path& path = entry->path();
            if (path.extension() != ".app" || !entry->is_directory(error))
                continue;
            // A bundle without an identifier is unequal to every string, even an empty one.
            if (bundleIdentifierOfBundle(path.string()) == identifier)
                return path.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> mainBundleIdentifier()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // For /Applications/Foo.app/Contents/MacOS/foo the three parents end in MacOS, Contents and
    // Foo.app; any other layout gives none.
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return std::nullopt;
    return bundleIdentifierOfBundle(bundle.string());
}

std::string auxiliaryExecutablePath(const std::string& bundlePath, const std::string& name)
{
    return bundlePath + "/Contents/MacOS/" + name;
}

}  // namespace launcher_bundles
