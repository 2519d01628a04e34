#include "KZRAccounts.h"

#include <grp.h>
#include <pwd.h>

#include <sstream>
#include <vector>

namespace kzr {

namespace {

constexpr size_t kEntryBufferSize = 16384;

// Runs one reentrant lookup (getpwuid_r, getgrnam_r ...) and answers its entry, if any.
template <typename Entry, typename Key, typename Lookup>
std::optional<Entry> lookUp(Lookup lookup, Key key, std::vector<char>& buffer)
{
    Entry entry {};
    Entry* found = nullptr;
    buffer.resize(kEntryBufferSize);
    if (lookup(key, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return entry;
}

}  // namespace

std::optional<std::string> userNameOf(uid_t uid)
{
    std::vector<char> buffer;
    const auto entry = lookUp<passwd>(getpwuid_r, uid, buffer);
    return entry && entry->pw_name ? std::optional<std::string>(entry->pw_name) : std::nullopt;
}

std::optional<std::string> groupNameOf(gid_t gid)
{
    std::vector<char> buffer;
    const auto entry = lookUp<group>(getgrgid_r, gid, buffer);
    return entry && entry->gr_name ? std::optional<std::string>(entry->gr_name) : std::nullopt;
}

std::optional<uid_t> userIdOf(const std::string& name)
{
    std::vector<char> buffer;
    const auto entry = lookUp<passwd>(getpwnam_r, name.c_str(), buffer);
    return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
}

std::optional<gid_t> groupIdOf(const std::string& name)
{
    std::vector<char> buffer;
    const auto entry = lookUp<group>(getgrnam_r, name.c_str(), buffer);
    return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
}

const std::vector<std::string>& administratorGroupCandidates()
{
    static const std::vector<std::string> candidates = [] {
        std::vector<std::string> list;
        std::istringstream configured(KZR_ADMIN_GROUP_CANDIDATES);
        std::string name;
        while (std::getline(configured, name, ';'))
            if (!name.empty())
                list.push_back(name);
        return list;
    }();
    return candidates;
}

std::string rootGroupName()
{
    return groupNameOf(0).value_or("root");
}

std::string systemGroupName(const std::string& tableGroup, const std::vector<std::string>& adminCandidates)
{
    if (tableGroup == "wheel")
        return rootGroupName();
    if (tableGroup == "admin") {
        for (const std::string& candidate : adminCandidates)
            if (groupIdOf(candidate))
                return candidate;
        return rootGroupName();
    }
    return tableGroup;
}

std::string systemGroupName(const std::string& tableGroup)
{
    return systemGroupName(tableGroup, administratorGroupCandidates());
}

}  // namespace kzr
