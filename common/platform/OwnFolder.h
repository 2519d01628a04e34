#pragma once

#include "UniqueFd.h"

#include <sys/types.h>

#include <string>

namespace platform {

// Makes folder a real folder of this process's user that no one else may write, with mode (which
// gives no one else write access), so that what other users do at its place in a folder open to
// them cannot keep this user from having it.
//
// A real folder of this user's that only this user may write is kept (given mode). Anything else
// there is replaced in one step: a new folder is made complete under a private name beside the
// place and put in place with one rename, and what stood there is renamed aside
// (platform/SetAside.h), left to its owner and told in notice. Only root displaces another user's
// entry; any other process refuses it. The folder's parent must exist. False with problem set when
// the folder cannot be had.
bool prepareOwnFolder(const std::string& folder, mode_t mode, std::string& problem, std::string& notice);

// A folder opened by openKeptFolder, or why not.
struct KeptFolder {
    UniqueFd fd;          // open when the folder counts
    std::string problem;  // why it does not ("belongs to user 65534"); empty when nothing is there
    uid_t owner = 0;
};

// Opens folder, without following a link, when it counts as kept by root or by this process's
// user: a real folder of one of them that no one else (group or others) may write, such as
// prepareOwnFolder makes. Whatever another user made at its place does not count.
KeptFolder openKeptFolder(const std::string& folder);

}  // namespace platform
