#include "DeviceRegistry.h"

#include "AtomicFile.h"
#include "PropertyListFile.h"
#include "SystemRoot.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform {

namespace {

const std::string kPlane = "IOService:";

// "/a/b" from "IOService:/a/b" or "/a/b"; empty when the path is not one of ours.
std::string folderPathOf(const std::string& path)
{
    std::string relative = path.rfind(kPlane, 0) == 0 ? path.substr(kPlane.size()) : path;
    if (relative.empty() || relative.front() != '/')
        return {};
    while (relative.size() > 1 && relative.back() == '/')
        relative.pop_back();
    size_t start = 1;
    while (start < relative.size()) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string component = relative.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return {};
        start = end + 1;
    }
    return relative;
}

}  // namespace

RegistryEntry::RegistryEntry(std::string path)
    : mPath(std::move(path))
{
}

std::string RegistryEntry::registryFolder()
{
    return systemPath("/var/run/zerva/ioregistry");
}

RegistryEntry RegistryEntry::root()
{
    return RegistryEntry(kPlane + "/");
}

RegistryEntry RegistryEntry::fromPath(const std::string& path)
{
    const std::string relative = folderPathOf(path);
    if (relative.empty())
        return {};
    if (relative == "/")
        return root();
    std::error_code error;
    if (!std::filesystem::is_directory(registryFolder() + relative, error))
        return {};
    return RegistryEntry(kPlane + relative);
}

std::string RegistryEntry::folder() const
{
    const std::string relative = mPath.substr(kPlane.size());
    return relative == "/" ? registryFolder() : registryFolder() + relative;
}

std::string RegistryEntry::name() const
{
    if (!isValid())
        return {};
    const std::string relative = mPath.substr(kPlane.size());
    return relative == "/" ? "Root" : relative.substr(relative.find_last_of('/') + 1);
}

std::string RegistryEntry::className() const
{
    if (!isValid())
        return {};
    std::ifstream in(folder() + "/class");
    std::string line;
    if (!std::getline(in, line) || line.empty())
        return "IORegistryEntry";
    return line;
}

RegistryEntry RegistryEntry::parent() const
{
    if (!isValid() || *this == root())
        return {};
    const std::string relative = mPath.substr(kPlane.size());
    const size_t slash = relative.find_last_of('/');
    return slash == 0 ? root() : RegistryEntry(kPlane + relative.substr(0, slash));
}

std::vector<RegistryEntry> RegistryEntry::children() const
{
    std::vector<std::string> names;
    std::error_code error;
    if (isValid()) {
        for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError))
                names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<RegistryEntry> entries;
    const std::string prefix = *this == root() ? kPlane + "/" : mPath + "/";
    for (const std::string& name : names)
        entries.push_back(RegistryEntry(prefix + name));
    return entries;
}

PlistPtr RegistryEntry::property(const std::string& key) const
{
    if (!isValid())
        return nullptr;
    const PlistPtr properties = readDictionaryPlist(folder() + "/properties.plist");
    return plistCopy(plistDictItem(properties.get(), key));
}

PlistPtr RegistryEntry::searchProperty(const std::string& key, RegistrySearch direction) const
{
    if (auto value = property(key))
        return value;
    if (direction == RegistrySearch::Parents) {
        for (RegistryEntry entry = parent(); entry; entry = entry.parent()) {
            if (auto value = entry.property(key))
                return value;
        }
        return nullptr;
    }
    for (const RegistryEntry& child : children()) {
        if (auto value = child.searchProperty(key, direction))
            return value;
    }
    return nullptr;
}

RegistryEntry RegistryEntry::write(const std::string& path, const std::string& className, plist_t properties)
{
    const std::string relative = folderPathOf(path);
    if (relative.empty())
        return {};
    const std::string folder = relative == "/" ? registryFolder() : registryFolder() + relative;
    if (!makeFolders(folder, 0755) || !writeFileAtomically(folder + "/class", className + "\n")
        || !writeFileAtomically(folder + "/properties.plist", properties ? plistXml(properties) : plistXml(plistNewDictionary().get())))
        return {};
    return relative == "/" ? root() : RegistryEntry(kPlane + relative);
}

}  // namespace platform
