/*
 * Reads and changes preference dictionaries held in property-list files. Reading first parses
 * without a lock; only when that fails does it take the lock, parse again and move a file that is
 * still unreadable aside. Changes run through updateContent, which makes the folder, takes the
 * lock, reads afresh, applies the callback and writes the result atomically. The lock spans the
 * read and the write, so a change made by another process in between is not lost.
 */
#include "PreferenceDomain.h"

#include "AtomicFile.h"
#include "FileLock.h"
#include "PropertyListFile.h"
#include "SystemLog.h"
#include "SystemRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

std::string domainFilePath(const std::string& domain, PreferenceUser user)
{
    const std::string relative = "Library/Preferences/" + domain + ".plist";
    return user == PreferenceUser::Current ? homePath(relative) : systemPath("/" + relative);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The lock that read-modify-write of a domain file holds.
std::string lockPathOf(const std::string& filePath)
{
    // A separate file, because each write renames a new file over the domain file, and a lock on
    // the replaced one would no longer keep other writers out.
    return filePath + ".lock";
}

}  // namespace

PreferenceDomain::PreferenceDomain(std::string domain, PreferenceUser user)
    : mDomain(std::move(domain)), mFilePath(domainFilePath(mDomain, user))
{
}

PreferenceDomain::PreferenceDomain(std::string domain, std::string filePath, FileTag)
    : mDomain(std::move(domain)), mFilePath(std::move(filePath))
{
}

PreferenceDomain PreferenceDomain::atFile(std::string domain, std::string filePath)
{
    return PreferenceDomain(std::move(domain), std::move(filePath), FileTag {});
}

PreferenceDomain::Parse PreferenceDomain::parse(PlistPtr& content) const
{
    return readDictionaryPlist(mFilePath, content) == PropertyListRead::Unreadable ? Parse::Unreadable : Parse::Parsed;
}

PlistPtr PreferenceDomain::readPlist() const
{
    PlistPtr content;
    if (parse(content) == Parse::Parsed)
        return content;
    // Look again under the lock: a writer may have replaced the file meanwhile, and only a file
    // that is still unreadable while no writer runs is moved aside.
    const ExclusiveFileLock lock(lockPathOf(mFilePath));
    // Without the lock nothing is moved; the caller gets an empty dictionary, just as for a
    // missing file.
    if (!lock.held()) {
        systemLog("Preferences file " + mFilePath + " could not be read");
        return plistNewDictionary();
    }
    return readLocked();
}

PlistPtr PreferenceDomain::readLocked() const
{
    PlistPtr content;
    // An unreadable file still leaves an empty dictionary in content, so the result is never null.
    if (parse(content) == Parse::Unreadable)
        moveAside();
    return content;
}

void PreferenceDomain::moveAside() const
{
    std::string asidePath = mFilePath + ".unreadable";
    struct stat info {};
    // With ".unreadable" and ".unreadable.1" taken, the loop stops at ".unreadable.2"; the last
    // name tried is ".unreadable.999". lstat counts a dangling link as taken too.
    for (int index = 1; lstat(asidePath.c_str(), &info) == 0 && index < 1000; ++index)
        asidePath = mFilePath + ".unreadable." + std::to_string(index);
    // Checked again because the loop also ends when every name is taken, and rename would then
    // replace an older file.
    if (lstat(asidePath.c_str(), &info) != 0 && rename(mFilePath.c_str(), asidePath.c_str()) == 0)
        systemLog("Preferences file " + mFilePath + " could not be read; moved aside to " + asidePath);
    else
        systemLog("Preferences file " + mFilePath + " could not be read");
}

PlistPtr PreferenceDomain::valuePlist(const std::string& key) const
{
    const PlistPtr content = readPlist();
    // Copied because the item belongs to content, which is freed on return.
    return plistCopy(plistDictItem(content.get(), key));
}

bool PreferenceDomain::updateContent(const std::function<void(PlistPtr& content)>& change)
{
    if (!makeFolders(folderOf(mFilePath), 0755))
        return false;
    // Taken after the folder is made, since the lock file lies in it.
    const ExclusiveFileLock lock(lockPathOf(mFilePath));
    if (!lock.held())
        return false;
    PlistPtr content = readLocked();
    change(content);
    return content && writeUnlocked(content.get());
}

bool PreferenceDomain::updatePlist(const std::function<void(plist_t content)>& change)
{
    return updateContent([&](PlistPtr& content) { change(content.get()); });
}

bool PreferenceDomain::setValuePlist(const std::string& key, plist_t value)
{
    return updatePlist([&](plist_t content) { plistDictSet(content, key, plistCopy(value)); });
}

bool PreferenceDomain::writeUnlocked(plist_t content) const
{
    return writeFileAtomically(mFilePath, plistXml(content), 0644);
}

}  // namespace platform
