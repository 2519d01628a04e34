#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// What another user put where one of ours goes is never followed, opened, changed or removed: it is
// renamed beside its place as "<place>.of-user-<owner>-<unique>" and left to its owner.
//
// Renames the entry current (relative to the open folder folderFd, or AT_FDCWD for a path) to such a
// name formed from place, in one call that follows nothing and replaces nothing. Returns the new
// name (as place was given: a name in the folder, or a path), or nothing when the entry stays
// where it is (errno tells why).
std::optional<std::string> renameAside(int folderFd, const std::string& current, const std::string& place, uid_t owner);

// 64 random bits as 16 lowercase hexadecimal digits: a name part nobody can guess.
std::string uniqueSuffix();

}  // namespace platform
