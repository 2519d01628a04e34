#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Paths, folders and volumes.
//
// Every function answers its empty value (std::nullopt, false, 0 or an empty list) on failure
// and may be called from any thread.

// Owner, group and permissions to apply to an item tree; an absent field is left as it is.
struct ZVItemAttributes {
    std::optional<std::string> ownerName;  // a user name, looked up in the password database
    std::optional<std::string> groupName;  // a group name, looked up in the group database
    std::optional<mode_t> permissions;     // permission bits (07777 at most)
};

// Applies the attributes to the item at path and, when it is a folder, to every item below it,
// depth first (a folder before its contents, names in byte order). Never follows a symbolic
// link: a link gets owner and group itself (permissions do not apply to links), and a linked
// folder is not entered, so a link planted in the tree cannot redirect a change made as root.
// False when nothing exists at path (links followed), a name is unknown, or any change fails;
// the walk stops at the first failure and leaves the items after it unchanged.
bool ZVSetAttributesOfItemAtPath(const std::string& path, const ZVItemAttributes& attributes);
