/*
 * Maps the group names of the component table to names of local groups. "wheel" and "admin" are
 * looked up in the group database at each call; only the candidate list is kept.
 */
#include "KZRAccounts.h"

#include "platform/Accounts.h"

#include <sstream>
#include <vector>

namespace kzr {

const std::vector<std::string>& administratorGroupCandidates()
{
    // Built on first use and then kept, so the returned reference stays valid. Empty pieces are
    // dropped: "a;;b" gives a, b.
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
    return platform::groupNameOf(0).value_or("root");
}

std::string systemGroupName(const std::string& tableGroup, const std::vector<std::string>& adminCandidates)
{
    if (tableGroup == "wheel")
        return rootGroupName();
    // Order decides: the first candidate with a local group wins, even when later ones exist too.
    if (tableGroup == "admin") {
        for (const std::string& candidate : adminCandidates)
            if (platform::groupIdOf(candidate))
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
