#pragma once

#include "DriveCommand.h"

#include <vector>

namespace service {

// Alert, e-mail and front-LED commands of the enterprise drives.
std::vector<DriveCommand> alertCommands();

}  // namespace service
