#pragma once

#include "DriveCommand.h"

#include <vector>

namespace service {

// Commands every drive takes: name, features, events, information, disk number, size,
// capabilities and the shortcut button.
std::vector<DriveCommand> identityCommands();

}  // namespace service
