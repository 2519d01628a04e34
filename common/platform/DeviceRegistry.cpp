/*
 * Serves a tree of entries from folders on disk; an entry holds nothing but its path string. Paths
 * given by callers are first checked and normalized by folderPathOf. Readers then find an entry's
 * folder through countedTreeFolder, which checks the tree anew each time, so an entry obtained
 * earlier reads as empty once the tree stops counting. The name and the parent come from the path
 * alone, without touching the disk. Writing prepares the tree's folder first and then puts the
 * entry's two files in place.
 */
#include "DeviceRegistry.h"

#include "AtomicFile.h"
#include "OwnFolder.h"
#include "PlatformLog.h"
#include "PropertyListFile.h"
#include "SystemRoot.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace platform {

namespace {

const std::string kPlane = "IOService:";

// "/a/b" from "IOService:/a/b" or "/a/b"; empty when the path is not one of ours.
std::string folderPathOf(const std::string& path)
{
    std::string relative = path.rfind(kPlane, 0) == 0 ? path.substr(kPlane.size()) : path;
    if (relative.empty() || relative.front() != '/')
        return {};
    // Trailing slashes go, so "/usb1/" and "/usb1" give equal entries, but the root's single slash
    // stays.
    while (relative.size() > 1 && relative.back() == '/')
        relative.pop_back();
    size_t start = 1;
    while (start < relative.size()) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string component = relative.substr(start, end - start);
        // An empty component is refused like the dot names, so "/usb1//disk" gives no path, and
        // ".." cannot lead out of the tree.
        if (component.empty() || component == "." || component == "..")
            return {};
        start = end + 1;
    }
    return relative;
}

// The tree's folder when it counts (see DeviceRegistry.h), else empty; a refusal is told once
// until the tree counts again or is gone.
std::string countedTreeFolder()
{
    // Shared by all callers in the process, hence the lock around comparing and updating told.
    static std::mutex toldLock;
    static std::string told;  // the refusal last told, with its folder
    const std::string folder = RegistryEntry::registryFolder();
    const KeptFolder kept = openKeptFolder(folder);
    const std::string refusal = kept.problem.empty() ? std::string() : folder + ": it " + kept.problem;
    const std::lock_guard lock(toldLock);
    if (refusal != told && !refusal.empty())
        logNotice("Device registry %s not read", refusal.c_str());
    // Stored even when empty: once the tree has counted or is gone, the same refusal is told again
    // if it returns.
    told = refusal;
    return kept.fd.valid() ? folder : std::string();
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

bool RegistryEntry::treeCounts()
{
    return !countedTreeFolder().empty();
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
    // The root is answered before the tree is looked at, so it is valid without one.
    if (relative == "/")
        return root();
    const std::string tree = countedTreeFolder();
    std::error_code error;
    if (tree.empty() || !std::filesystem::is_directory(tree + relative, error))
        return {};
    return RegistryEntry(kPlane + relative);
}

// Needs a valid entry: on an empty mPath the substr below would throw, so callers test isValid
// first. The root's folder is the tree itself, without a trailing slash.
std::string RegistryEntry::folder() const
{
    const std::string tree = countedTreeFolder();
    const std::string relative = mPath.substr(kPlane.size());
    return tree.empty() || relative == "/" ? tree : tree + relative;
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
    const std::string entryFolder = folder();
    if (entryFolder.empty())
        return {};
    std::ifstream in(entryFolder + "/class");
    std::string line;
    // A missing file and an empty first line both give the default class.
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
    // The last slash at index 0 means a top-level entry: "/usb1" has the root as parent, while
    // "/usb1/disk@2" has "/usb1".
    return slash == 0 ? root() : RegistryEntry(kPlane + relative.substr(0, slash));
}

std::vector<RegistryEntry> RegistryEntry::children() const
{
    std::vector<std::string> names;
    std::error_code error;
    const std::string entryFolder = isValid() ? folder() : std::string();
    if (!entryFolder.empty()) {
        for (std::filesystem::directory_iterator it(entryFolder, error), end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            // Links are left out, so a link back to an ancestor cannot send the depth-first search
            // in searchProperty round in circles.
            if (it->is_directory(typeError) && !it->is_symlink(typeError))
                names.push_back(it->path().filename().string());
        }
    }
    // The directory iterator gives no fixed order; sorting makes the listing, and which match
    // searchProperty finds first, repeatable.
    std::sort(names.begin(), names.end());
    std::vector<RegistryEntry> entries;
    const std::string prefix = *this == root() ? kPlane + "/" : mPath + "/";
    for (const std::string& name : names)
        entries.push_back(RegistryEntry(prefix + name));
    return entries;
}

PlistPtr RegistryEntry::property(const std::string& key) const
{
    const std::string entryFolder = isValid() ? folder() : std::string();
    if (entryFolder.empty())
        return nullptr;
    const PlistPtr properties = readDictionaryPlist(entryFolder + "/properties.plist");
    // The item found belongs to the dictionary, which is freed when properties goes out of scope,
    // so the caller gets a copy.
    return plistCopy(plistDictItem(properties.get(), key));
}

PlistPtr RegistryEntry::searchProperty(const std::string& key, RegistrySearch direction) const
{
    if (auto value = property(key))
        return value;
    if (direction == RegistrySearch::Parents) {
        // The walk ends by itself, since the root's parent is no entry.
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
    std::string problem;
    std::string notice;
    // The tree's folder is prepared before any entry folder is made below it, so nothing is
    // written into a place not yet made this user's own.
    const bool treeMade = makeFolders(std::filesystem::path(registryFolder()).parent_path(), 0755)
        && prepareOwnFolder(registryFolder(), 0755, problem, notice);
    if (!notice.empty())
        logNotice("Device registry: %s", notice.c_str());
    if (!treeMade) {
        logNotice("Device registry not written: %s", problem.c_str());
        return {};
    }
    const std::string folder = relative == "/" ? registryFolder() : registryFolder() + relative;
    // Each file is replaced at once, but the two are separate steps: if the second fails, the new
    // class stays. Null properties write an empty dictionary, which clears what an earlier write
    // left there.
    if (!makeFolders(folder, 0755) || !writeFileAtomically(folder + "/class", className + "\n")
        || !writeFileAtomically(folder + "/properties.plist", properties ? plistXml(properties) : plistXml(plistNewDictionary().get())))
        return {};
    return relative == "/" ? root() : RegistryEntry(kPlane + relative);
}

}  // namespace platform
