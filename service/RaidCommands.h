#pragma once

#include "DriveCommand.h"

#include <vector>

namespace service {

// RAID commands of the enterprise drives. Element 0 of every reply is "0" for success; the
// per-volume commands take the volume's position ("0", "1", ...) and echo it as element 1.
std::vector<DriveCommand> raidCommands();

}  // namespace service
