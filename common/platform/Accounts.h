#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Lookups in the user and group databases (reentrant, safe from any thread). Each answers
// nothing when there is no such entry or the database cannot be read.
namespace platform {

std::optional<std::string> userNameOf(uid_t uid);
std::optional<std::string> groupNameOf(gid_t gid);
std::optional<uid_t> userIdOf(const std::string& userName);
std::optional<gid_t> groupIdOf(const std::string& groupName);

// The home folder the user database gives the user, as it stands there (possibly empty).
std::optional<std::string> homeFolderOf(uid_t uid);
std::optional<std::string> homeFolderOf(const std::string& userName);

// Where the user database that accountUsers reads lies: the tools that add or change accounts
// replace this file or write it (a watch on its folder sees IN_MOVED_TO, IN_CREATE or
// IN_CLOSE_WRITE for its name). Only root writes that folder.
inline constexpr const char* kAccountsFolder = "/etc";
inline constexpr const char* kAccountsFileName = "passwd";

// The user ids of the system's accounts, in the order the user database gives them, at most most
// of them (an account listed twice counts twice); none when the database cannot be read. Reads the
// whole database through its own enumeration: call it from one thread at a time.
std::vector<uid_t> accountUsers(std::size_t most);

}  // namespace platform
