/*
 * Maps the table's group names to names for the running system: "wheel" becomes the name of group
 * id 0, "admin" the first candidate that the group database knows, and other names pass through
 * unchecked. The configured candidates are split once and then reused.
 */
#include "KZRSystemGroups.h"

#include <grp.h>

#include <sstream>
#include <vector>

namespace kzr {

namespace {

bool groupExists(const std::string& name)
{
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // getgrnam_r() also returns 0 when no entry matches and tells this only by a null result, so
    // both are tested.
    return getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

}  // namespace

const std::vector<std::string>& administratorGroupCandidates()
{
    static const std::vector<std::string> candidates = [] {
        std::vector<std::string> list;
        std::istringstream configured(KZR_ADMIN_GROUP_CANDIDATES);
        std::string name;
        // Empty parts are dropped: "a;;b" gives the candidates "a" and "b", tried in that order.
        while (std::getline(configured, name, ';'))
            if (!name.empty())
                list.push_back(name);
        return list;
    }();
    return candidates;
}

std::string rootGroupName()
{
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(0, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return "root";
}

std::string systemGroupName(const std::string& tableGroup, const std::vector<std::string>& adminCandidates)
{
    if (tableGroup == "wheel")
        return rootGroupName();
    if (tableGroup == "admin") {
        for (const std::string& candidate : adminCandidates)
            if (groupExists(candidate))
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
