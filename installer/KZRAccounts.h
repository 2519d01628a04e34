#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// User and group accounts as the component table names them.
//
// The table names the groups "wheel" (the root group) and "admin" (the administrators). "wheel"
// always stands for the group with id 0; "admin" for the first group of the configured candidate
// list that exists here, else the group with id 0. Every other name is used as it stands.
namespace kzr {

// The candidates for "admin", in order, as configured at build time.
const std::vector<std::string>& administratorGroupCandidates();

// The name of the group with id 0 ("root" when the group database has no entry).
std::string rootGroupName();

// The local group that stands for tableGroup, using the given candidates for "admin".
std::string systemGroupName(const std::string& tableGroup, const std::vector<std::string>& adminCandidates);

// The same with the configured candidates.
std::string systemGroupName(const std::string& tableGroup);

}  // namespace kzr
