#pragma once

#include "DriveCommand.h"

#include <vector>

namespace service {

// Commands of the drives with a temperature buzzer.
std::vector<DriveCommand> buzzerCommands();

}  // namespace service
