#pragma once

#include "PlistPtr.h"

#include <string>
#include <vector>

// The device registry: a tree of entries with properties, kept as folders.
//
// The tree lives at <system root>/var/run/zerva/ioregistry/, which is the root entry of the
// "IOService" plane. Each entry is a folder:
//
//     <entry>/
//         class              text file: the entry's class name ("IOMedia"), one line; missing
//                            means "IORegistryEntry"
//         properties.plist   property-list dictionary (XML or binary) of the entry's properties;
//                            missing means none
//         <child>/           a child entry; the folder's name is the child's name
//
// Children are taken in byte order of their names. An entry's path is "IOService:" followed by
// the folder path below the tree ("IOService:/usb1/disk@2/media"); the root's path is
// "IOService:/". The device service stand-in and tests write the tree; readers take it as it is.
//
// The tree lies in the ports folder, where every user may make things, so it counts only when its
// folder is a real folder of root or of this process's user that no one else may write, opened
// without following a link (platform/OwnFolder.h), as the service's own folders are; only its owner
// can then change anything in it. Anything else at its place reads as an empty tree: the root entry
// has no class, properties or children, and no path names an entry. Each refusal is told once,
// with one notice (PlatformLog.h), until the tree counts again or is gone.
namespace platform {

enum class RegistrySearch { Children, Parents };

class RegistryEntry {
public:
    // No entry (the registry's 0).
    RegistryEntry() = default;

    // The root entry (valid even when the tree's folder does not exist yet).
    static RegistryEntry root();
    // The entry at a registry path ("IOService:/a/b" or "/a/b"); no entry when it does not exist
    // or the path has "." or ".." components.
    static RegistryEntry fromPath(const std::string& path);
    // The tree's folder.
    static std::string registryFolder();
    // True when the tree's folder exists and counts (see above).
    static bool treeCounts();

    bool isValid() const { return !mPath.empty(); }
    explicit operator bool() const { return isValid(); }
    bool operator==(const RegistryEntry&) const = default;

    const std::string& path() const { return mPath; }
    std::string name() const;
    std::string className() const;
    // The parent entry; no entry for the root.
    RegistryEntry parent() const;
    std::vector<RegistryEntry> children() const;

    // A copy of one property; null when the entry lacks it.
    PlistPtr property(const std::string& key) const;
    // The property of this entry, else of the first entry that has it among its descendants
    // (depth first, children in name order) or its ancestors (nearest first).
    PlistPtr searchProperty(const std::string& key, RegistrySearch direction) const;

    // Creates (or replaces the class and properties of) the entry at path, with its missing
    // parents; properties is a dictionary (null: none). The tree's folder is made this user's own
    // first (prepareOwnFolder: whatever another user keeps at its place is renamed aside, by root).
    // Answers the entry, or no entry when it cannot be written. For the device service stand-in
    // and tests.
    static RegistryEntry write(const std::string& path, const std::string& className, plist_t properties);

private:
    explicit RegistryEntry(std::string path);
    // The entry's folder; empty when the tree does not count.
    std::string folder() const;

    std::string mPath;  // "IOService:/..."; empty for no entry
};

}  // namespace platform
