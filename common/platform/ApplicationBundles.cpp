/*
 * Finds application bundles on disk, reads their Info.plist, resolves files inside them and starts
 * their programs. One folder walk serves both searches: findApplication stops it at the first
 * match, while ApplicationCatalog lets it run to the end and keeps the identifiers for later
 * questions. Every Info.plist value comes through bundleInfoString, and names that become part of
 * a path pass isPlainName first. Launching chains these steps: identifier to bundle, bundle to
 * executable, executable to detached process.
 */
#include "ApplicationBundles.h"

#include "DescriptorIO.h"
#include "ExecutablePath.h"
#include "FolderListing.h"
#include "PlistPtr.h"
#include "SystemRoot.h"
#include "ToolRunner.h"
#include "UniqueFd.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace platform {

namespace {

// An Info.plist is small; a larger file is no bundle's.
constexpr std::size_t kLargestInfoFile = std::size_t(1) << 20;

bool exists(const std::string& path)
{
    // stat follows links, so a dangling link counts as missing, as does a path that may not be
    // searched.
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isPlainName(const std::string& name)
{
    // Keeps the name to one path component, so that a value from an Info.plist such as "../../x"
    // can't lead out of the bundle. A zero byte would cut the path short at the system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: for a shorter text the unsigned subtraction would wrap
    // around.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The entries of folder, sorted by name; hidden names left out.
std::vector<std::string> sortedEntries(const std::string& folder)
{
    const UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (folderFd.valid())
        names = listFolder(folderFd.get()).value_or(std::vector<std::string>());
    std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
    // Folders list their entries in no fixed order; sorting makes the same application win each
    // time when two share an identifier. The order is by bytes, so "Zoo.app" comes before
    // "alpha.app".
    std::sort(names.begin(), names.end());
    return names;
}

// Calls visit(path) for each application of folder and the folders depth levels below it, in
// name order, until visit answers true; answers whether it did.
bool visitApplications(const std::string& folder, int depth, const std::function<bool(const std::string&)>& visit)
{
    for (const std::string& name : sortedEntries(folder)) {
        const std::string path = folder + "/" + name;
        // An ".app" is visited but not entered, so applications nested inside a bundle are not
        // found.
        if (endsWith(name, ".app")) {
            if (visit(path))
                return true;
        } else if (depth > 0 && isFolder(path)) {
            // With the starting depth of 1, Applications/Utilities/X.app is visited, but
            // Applications/A/B/X.app is not: A is entered with depth 0, which stops at B.
            if (visitApplications(path, depth - 1, visit))
                return true;
        }
    }
    return false;
}

// visitApplications over every application folder, in search order.
void visitAllApplications(const std::function<bool(const std::string&)>& visit)
{
    for (const std::string& folder : applicationFolders()) {
        if (visitApplications(folder, 1, visit))
            return;
    }
}

}  // namespace

std::vector<std::string> applicationFolders()
{
    // The system's folder comes first, so its application wins over one in the home folder with
    // the same identifier.
    std::vector<std::string> folders { systemPath("/Applications") };
    const std::string home = homeFolder();
    if (!home.empty())
        folders.push_back(home + "/Applications");
    return folders;
}

std::optional<std::string> findApplication(const std::string& bundleIdentifier)
{
    std::optional<std::string> found;
    // Bundles without an identifier read as empty, so an empty question would match the first of
    // them.
    if (bundleIdentifier.empty())
        return found;
    visitAllApplications([&](const std::string& path) {
        // The qualification is needed because the parameter hides the function of the same name.
        if (platform::bundleIdentifier(path) != bundleIdentifier)
            return false;
        found = path;
        return true;
    });
    return found;
}

ApplicationCatalog::ApplicationCatalog()
{
    visitAllApplications([&](const std::string& path) {
        mApplications.emplace_back(platform::bundleIdentifier(path), path);
        // Answering false keeps the walk going through every application. The pairs keep the
        // search order, which lets find answer the first match as findApplication does.
        return false;
    });
}

std::optional<std::string> ApplicationCatalog::find(const std::string& bundleIdentifier) const
{
    // The catalog also holds bundles without an identifier, stored under an empty one, and these
    // must not match.
    if (bundleIdentifier.empty())
        return std::nullopt;
    for (const auto& [identifier, path] : mApplications) {
        if (identifier == bundleIdentifier)
            return path;
    }
    return std::nullopt;
}

// Read with the C interface of libplist: programs that only look at bundles stay free of the C++ one.
std::optional<std::string> bundleInfoString(const std::string& bundlePath, const char* key)
{
    const UniqueFd fd(open((bundlePath + "/Contents/Info.plist").c_str(), O_RDONLY | O_CLOEXEC));
    const auto bytes = fd.valid() ? readAll(fd.get(), kLargestInfoFile) : std::nullopt;
    plist_t root = nullptr;
    if (bytes && !bytes->empty())
        plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    // Frees the tree on every way out. The value found below belongs to that tree, so the text is
    // answered as a copy.
    const PlistPtr owner(root);
    const plist_t value = plistDictItemOfType(root, key, PLIST_STRING);
    if (!value)
        return std::nullopt;
    return plistStringValue(value);
}

std::string bundleIdentifier(const std::string& bundlePath)
{
    return bundleInfoString(bundlePath, "CFBundleIdentifier").value_or(std::string());
}

std::optional<std::string> bundleExecutablePath(const std::string& bundlePath)
{
    // A missing key becomes an empty name, which isPlainName refuses.
    const std::string name = bundleInfoString(bundlePath, "CFBundleExecutable").value_or(std::string());
    if (!isPlainName(name))
        return std::nullopt;
    return pathForAuxiliaryExecutable(bundlePath, name);
}

std::optional<std::string> pathForAuxiliaryExecutable(const std::string& bundlePath, const std::string& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const std::string path = bundlePath + "/Contents/MacOS/" + name;
    if (!exists(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> pathForResource(const std::string& bundlePath, const std::string& name, const std::string& type)
{
    const std::string fileName = type.empty() ? name : name + "." + type;
    // The name is checked alone as well as joined, since ".." with type "png" makes "...png",
    // which would pass as a plain name. The joined check also catches a zero byte in the type.
    if (!isPlainName(name) || (!type.empty() && type.find('/') != std::string::npos) || !isPlainName(fileName))
        return std::nullopt;
    const std::string path = bundlePath + "/Contents/Resources/" + fileName;
    if (!exists(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> mainBundlePath()
{
    const auto executable = executablePath();
    if (!executable)
        return std::nullopt;
    // For /Applications/A.app/Contents/MacOS/run the first round drops "run" and expects "MacOS"
    // last, the second drops "MacOS" and expects "Contents". The erase after the loop drops
    // "Contents" and leaves /Applications/A.app.
    std::string path = *executable;
    // <bundle>/Contents/MacOS/<program>
    for (const char* expected : { "MacOS", "Contents" }) {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return std::nullopt;
        path.erase(slash);
        const auto parentSlash = path.find_last_of('/');
        if (path.compare(parentSlash + 1, std::string::npos, expected) != 0)
            return std::nullopt;
    }
    path.erase(path.find_last_of('/'));
    // A program at /Contents/MacOS/run leaves an empty path, which is no bundle.
    if (path.empty() || !exists(path + "/Contents/Info.plist"))
        return std::nullopt;
    return path;
}

bool openApplication(const std::string& bundlePath)
{
    const auto executable = bundleExecutablePath(bundlePath);
    // True means that the program was started, not that it goes on running.
    return executable && startDetached(*executable, {});
}

bool launchApplication(const std::string& bundleIdentifier)
{
    const auto path = findApplication(bundleIdentifier);
    return path && openApplication(*path);
}

}  // namespace platform
