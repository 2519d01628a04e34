#pragma once

#include "DriveCommand.h"

#include <vector>

namespace service {

// Commands of the encrypted drives: users, passwords, lock state and encryption. Every
// user-management command carries the acting user's id and password as its last two arguments;
// the drive checks them and the administrator right before it changes anything. The acting id
// "0" is taken only by a drive without users (it adds the first administrator).
std::vector<DriveCommand> securityCommands();

// The most users a drive keeps.
inline constexpr size_t kMaximumUsers = 10;

}  // namespace service
