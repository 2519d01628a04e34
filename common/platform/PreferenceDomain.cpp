#include "PreferenceDomain.h"

#include "AtomicFile.h"
#include "PropertyListFile.h"
#include "SystemLog.h"
#include "SystemRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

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

// Holds an exclusive flock on "<file>.lock" for its lifetime.
class DomainLock {
public:
    explicit DomainLock(const std::string& filePath)
    {
        const std::string lockPath = filePath + ".lock";
        mFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (mFd < 0)
            mFd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (mFd >= 0) {
            while (flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DomainLock()
    {
        if (mFd >= 0)
            close(mFd);
    }
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;
    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

std::unique_ptr<PList::Dictionary> emptyDictionary()
{
    return std::make_unique<PList::Dictionary>();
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

PreferenceDomain::Parse PreferenceDomain::parse(std::unique_ptr<PList::Dictionary>& content) const
{
    return readDictionaryFile(mFilePath, content) == PropertyListRead::Unreadable ? Parse::Unreadable : Parse::Parsed;
}

std::unique_ptr<PList::Dictionary> PreferenceDomain::read() const
{
    std::unique_ptr<PList::Dictionary> content;
    if (parse(content) == Parse::Parsed)
        return content;
    // Look again under the lock: a writer may have replaced the file meanwhile, and only a file
    // that is still unreadable while no writer runs is moved aside.
    DomainLock lock(mFilePath);
    if (!lock.held()) {
        systemLog("Preferences file " + mFilePath + " could not be read");
        return emptyDictionary();
    }
    return readLocked();
}

std::unique_ptr<PList::Dictionary> PreferenceDomain::readLocked() const
{
    std::unique_ptr<PList::Dictionary> content;
    if (parse(content) == Parse::Unreadable)
        moveAside();
    return content;
}

void PreferenceDomain::moveAside() const
{
    std::string asidePath = mFilePath + ".unreadable";
    struct stat info {};
    for (int index = 1; lstat(asidePath.c_str(), &info) == 0 && index < 1000; ++index)
        asidePath = mFilePath + ".unreadable." + std::to_string(index);
    if (lstat(asidePath.c_str(), &info) != 0 && rename(mFilePath.c_str(), asidePath.c_str()) == 0)
        systemLog("Preferences file " + mFilePath + " could not be read; moved aside to " + asidePath);
    else
        systemLog("Preferences file " + mFilePath + " could not be read");
}

std::unique_ptr<PList::Node> PreferenceDomain::value(const std::string& key) const
{
    auto content = read();
    auto found = content->Find(key);
    if (found == content->End() || !found->second)
        return nullptr;
    return std::unique_ptr<PList::Node>(found->second->Clone());
}

bool PreferenceDomain::update(const std::function<void(PList::Dictionary&)>& change)
{
    if (!makeFolders(folderOf(mFilePath), 0755))
        return false;
    DomainLock lock(mFilePath);
    if (!lock.held())
        return false;
    auto content = readLocked();
    change(*content);
    return writeUnlocked(*content);
}

bool PreferenceDomain::setValue(const std::string& key, const PList::Node* value)
{
    return update([&](PList::Dictionary& content) {
        if (value)
            content.Set(key, value);
        else
            content.Remove(key);
    });
}

bool PreferenceDomain::writeUnlocked(const PList::Dictionary& content) const
{
    return writeFileAtomically(mFilePath, content.ToXml(), 0644);
}

std::string plistString(const PList::Node* node, const std::string& fallback)
{
    if (!node || node->GetType() != PLIST_STRING)
        return fallback;
    return static_cast<const PList::String*>(node)->GetValue();
}

bool plistBool(const PList::Node* node, bool fallback)
{
    if (!node)
        return fallback;
    switch (node->GetType()) {
    case PLIST_BOOLEAN:
        return static_cast<const PList::Boolean*>(node)->GetValue();
    case PLIST_UINT:
        return static_cast<const PList::Integer*>(node)->GetValue() != 0;
    default:
        return fallback;
    }
}

std::vector<std::unique_ptr<PList::Node>> plistArrayElements(const PList::Node* node)
{
    std::vector<std::unique_ptr<PList::Node>> elements;
    if (!node || node->GetType() != PLIST_ARRAY)
        return elements;
    const plist_t array = node->GetPlist();
    const uint32_t count = plist_array_get_size(array);
    for (uint32_t index = 0; index < count; ++index) {
        if (const plist_t item = plist_array_get_item(array, index))
            elements.emplace_back(PList::Node::FromPlist(plist_copy(item)));
    }
    return elements;
}

long long plistInteger(const PList::Node* node, long long fallback)
{
    if (!node)
        return fallback;
    switch (node->GetType()) {
    case PLIST_UINT:
        return static_cast<long long>(static_cast<const PList::Integer*>(node)->GetValue());
    case PLIST_REAL: {
        const double value = static_cast<const PList::Real*>(node)->GetValue();
        return value > -9.2e18 && value < 9.2e18 ? static_cast<long long>(value) : fallback;
    }
    case PLIST_BOOLEAN:
        return static_cast<const PList::Boolean*>(node)->GetValue() ? 1 : 0;
    default:
        return fallback;
    }
}

}  // namespace platform
