#pragma once

#include "PlistPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Preference domains, kept as property-list files.
//
// A domain of the current user lives at ~/Library/Preferences/<domain>.plist, a domain of any user
// at <system root>/Library/Preferences/<domain>.plist. Both XML and binary files are read; writes
// are XML, atomic (temporary file, then rename) and run under an advisory lock, so two processes
// changing one domain at once never lose a change. Host-specific values share the domain's file.
namespace platform {

enum class PreferenceUser { Current, Any };

class PreferenceDomain {
public:
    PreferenceDomain(std::string domain, PreferenceUser user);
    // A domain kept in the given file (another user's domain, for instance).
    static PreferenceDomain atFile(std::string domain, std::string filePath);

    const std::string& domain() const { return mDomain; }
    // The domain's file.
    const std::string& filePath() const { return mFilePath; }

    // The domain's content, a dictionary (never null); an empty one when the file is missing or
    // empty. A file that cannot be parsed (or whose top level is not a dictionary) is moved aside,
    // under the lock, to "<file>.unreadable" (".unreadable.1", ... when that name is taken) with a
    // log line, and reads as empty; it is never overwritten in place.
    PlistPtr readPlist() const;
    // A copy of one value; null when absent.
    PlistPtr valuePlist(const std::string& key) const;
    // Runs change on the current content (a dictionary, owned by the domain) under an exclusive
    // lock and writes the result. False when the lock cannot be taken or the folder or the file
    // cannot be written; the file then stays as it was.
    bool updatePlist(const std::function<void(plist_t content)>& change);
    // Sets key to a copy of value, or removes it when value is null.
    bool setValuePlist(const std::string& key, plist_t value);

private:
    struct FileTag {};
    PreferenceDomain(std::string domain, std::string filePath, FileTag);

    enum class Parse { Parsed, Unreadable };
    Parse parse(PlistPtr& content) const;
    // Reads the content while the caller holds the lock; moves an unreadable file aside.
    PlistPtr readLocked() const;
    void moveAside() const;
    // The read-modify-write under the lock; change may replace the content (never with null).
    bool updateContent(const std::function<void(PlistPtr& content)>& change);
    bool writeUnlocked(plist_t content) const;

    std::string mDomain;
    std::string mFilePath;
};

}  // namespace platform
