#pragma once

#include "DriveCommand.h"

#include <string>
#include <vector>

// Every command the simulated drives take (service/README.md has the table with arguments and
// replies). The groups live in IdentityCommands, BuzzerCommands, SecurityCommands, RaidCommands
// and AlertCommands.
namespace service {

class DriveCommandTable {
public:
    // The command of that name; null when no drive takes it.
    static const DriveCommand* find(const std::string& name);

    // All commands, in table order.
    static const std::vector<DriveCommand>& all();

    // "Command [a, b, <secret>]" for the log: passwords are replaced, and the arguments of a
    // command that the table does not know are not shown at all (only their number). The name and
    // the list of arguments are quoted as platform::logQuote does (escaped, cut short).
    static std::string describe(const std::string& command, const Arguments& arguments);
};

}  // namespace service
