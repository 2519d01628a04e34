#include "ApplicationBundles.h"

#include "PreferenceDomain.h"
#include "PropertyListFile.h"
#include "SystemRoot.h"
#include "ToolRunner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

bool exists(const std::string& path)
{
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
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A string value of the bundle's Info.plist; empty when missing.
std::string infoValue(const std::string& bundlePath, const char* key)
{
    const auto info = readDictionaryFile(bundlePath + "/Contents/Info.plist");
    if (!info)
        return {};
    const auto found = info->Find(key);
    return found == info->End() ? std::string() : plistString(found->second);
}

// The entries of folder, sorted by name; hidden names left out.
std::vector<std::string> sortedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> findIn(const std::string& folder, const std::string& identifier, int depth)
{
    for (const std::string& name : sortedEntries(folder)) {
        const std::string path = folder + "/" + name;
        if (endsWith(name, ".app")) {
            if (bundleIdentifier(path) == identifier)
                return path;
        } else if (depth > 0 && isFolder(path)) {
            if (auto found = findIn(path, identifier, depth - 1))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> applicationFolders()
{
    std::vector<std::string> folders { systemPath("/Applications") };
    const std::string home = homeFolder();
    if (!home.empty())
        folders.push_back(home + "/Applications");
    return folders;
}

std::optional<std::string> findApplication(const std::string& bundleIdentifier)
{
    if (bundleIdentifier.empty())
        return std::nullopt;
    for (const std::string& folder : applicationFolders()) {
        if (auto found = findIn(folder, bundleIdentifier, 1))
            return found;
    }
    return std::nullopt;
}

std::string bundleIdentifier(const std::string& bundlePath)
{
    return infoValue(bundlePath, "CFBundleIdentifier");
}

std::optional<std::string> bundleExecutablePath(const std::string& bundlePath)
{
    const std::string name = infoValue(bundlePath, "CFBundleExecutable");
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
    if (!isPlainName(name) || (!type.empty() && type.find('/') != std::string::npos) || !isPlainName(fileName))
        return std::nullopt;
    const std::string path = bundlePath + "/Contents/Resources/" + fileName;
    if (!exists(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> mainBundlePath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    std::string path(buffer, static_cast<size_t>(length));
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
    if (path.empty() || !exists(path + "/Contents/Info.plist"))
        return std::nullopt;
    return path;
}

bool openApplication(const std::string& bundlePath)
{
    const auto executable = bundleExecutablePath(bundlePath);
    return executable && startDetached(*executable, {});
}

bool launchApplication(const std::string& bundleIdentifier)
{
    const auto path = findApplication(bundleIdentifier);
    return path && openApplication(*path);
}

}  // namespace platform
