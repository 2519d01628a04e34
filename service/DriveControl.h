#pragma once

#include "DriveCommand.h"
#include "SimulatedDrive.h"

#include <string>
#include <vector>

namespace service {

// Changes one value of a drive behind its clients' backs ("Control_SetValue", see TestControl.h)
// and names the broadcasts a real change would send. False with a reason in error, and nothing
// changed, when the key is unknown or the values do not fit.
bool setDriveValue(SimulatedDrive& drive, const std::string& key, const std::vector<std::string>& values,
                   std::vector<Broadcast>& broadcasts, std::string& error);

}  // namespace service
