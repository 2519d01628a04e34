/*
 * Translates between ids and names in the user and group databases, finds home folders and lists
 * the accounts. The single lookups each hand a reentrant libc function and a small reader to
 * lookUp, which handles buffer growth and failure for them. accountUsers has its own loop, because
 * it walks the process-wide enumeration instead of asking for one key.
 */
#include "Accounts.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kFirstBufferSize = 16384;
// Doubling from 16384 reaches this 4 MiB after eight steps; an entry that still doesn't fit then
// counts as a failed lookup.
constexpr std::size_t kLargestBufferSize = 1 << 22;

// Runs one reentrant lookup (getpwuid_r, getgrnam_r ...), growing its buffer while the entry does
// not fit, and answers what read(entry) makes of the entry found.
template <typename Entry, typename Key, typename Lookup, typename Read>
auto lookUp(Lookup lookup, Key key, Read read) -> std::optional<decltype(read(std::declval<const Entry&>()))>
{
    std::vector<char> buffer(kFirstBufferSize);
    for (;;) {
        Entry entry {};
        Entry* found = nullptr;
        const int error = lookup(key, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLargestBufferSize) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry is no error to these functions: they return 0 and leave found null.
        if (error != 0 || !found)
            return std::nullopt;
        // The entry's strings point into buffer, which dies on return, so read must answer a copy
        // and not a pointer.
        return read(*found);
    }
}

std::string textOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

}  // namespace

std::optional<std::string> userNameOf(uid_t uid)
{
    auto name = lookUp<passwd>(getpwuid_r, uid, [](const passwd& entry) { return textOrEmpty(entry.pw_name); });
    // An entry with an empty name counts as no entry here, whereas homeFolderOf passes an empty
    // folder on.
    return name && !name->empty() ? name : std::nullopt;
}

std::optional<std::string> groupNameOf(gid_t gid)
{
    auto name = lookUp<group>(getgrgid_r, gid, [](const group& entry) { return textOrEmpty(entry.gr_name); });
    return name && !name->empty() ? name : std::nullopt;
}

std::optional<uid_t> userIdOf(const std::string& userName)
{
    return lookUp<passwd>(getpwnam_r, userName.c_str(), [](const passwd& entry) { return entry.pw_uid; });
}

std::optional<gid_t> groupIdOf(const std::string& groupName)
{
    return lookUp<group>(getgrnam_r, groupName.c_str(), [](const group& entry) { return entry.gr_gid; });
}

std::optional<std::string> homeFolderOf(uid_t uid)
{
    return lookUp<passwd>(getpwuid_r, uid, [](const passwd& entry) { return textOrEmpty(entry.pw_dir); });
}

std::optional<std::string> homeFolderOf(const std::string& userName)
{
    return lookUp<passwd>(getpwnam_r, userName.c_str(), [](const passwd& entry) { return textOrEmpty(entry.pw_dir); });
}

std::vector<uid_t> accountUsers(std::size_t most)
{
    std::vector<uid_t> users;
    std::vector<char> buffer(kFirstBufferSize);
    // Rewinds the enumeration, so that the list starts at the first account even if something else
    // had read part of it.
    setpwent();
    while (users.size() < most) {
        passwd entry {};
        passwd* found = nullptr;
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLargestBufferSize) {
            buffer.resize(buffer.size() * 2);  // the same entry comes again
            continue;
        }
        // Reached at the end of the database as well as on an error; the ids gathered so far are
        // answered in both cases.
        if (error != 0 || !found)
            break;
        users.push_back(found->pw_uid);
    }
    endpwent();
    return users;
}

}  // namespace platform
