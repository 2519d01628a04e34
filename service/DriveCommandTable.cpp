/*
 * Joins the command groups into one table, finds commands in it by name and renders a command for
 * the log. The table is built on the first call of all(), and find() builds its index from it, so
 * both are filled once and then only read. describe() goes through find() to learn which arguments
 * are passwords.
 */
#include "DriveCommandTable.h"

#include "AlertCommands.h"
#include "BuzzerCommands.h"
#include "IdentityCommands.h"
#include "RaidCommands.h"
#include "SecurityCommands.h"

#include "platform/SystemLog.h"

#include <unordered_map>

namespace service {

const char* broadcastName(Broadcast broadcast)
{
    switch (broadcast) {
    case Broadcast::DeviceNameChanged:
        return "Notification_DeviceNameChanged";
    case Broadcast::UserListChanged:
        return "Notification_UserListChanged";
    case Broadcast::LockStatusChanged:
        return "Notification_LockStatusChanged";
    case Broadcast::SendAlert:
        return "Notification_SendAlert";
    }
    return "";
}

const std::vector<DriveCommand>& DriveCommandTable::all()
{
    // Built once and const, so its elements do not move afterwards; the pointers that find() hands
    // out depend on that.
    static const std::vector<DriveCommand> table = [] {
        std::vector<DriveCommand> commands;
        for (const auto& group : { identityCommands(), buzzerCommands(), securityCommands(), raidCommands(), alertCommands() })
            commands.insert(commands.end(), group.begin(), group.end());
        return commands;
    }();
    return table;
}

const DriveCommand* DriveCommandTable::find(const std::string& name)
{
    static const std::unordered_map<std::string, const DriveCommand*> index = [] {
        std::unordered_map<std::string, const DriveCommand*> map;
        // Taken by reference, since the address of a copy would dangle; emplace keeps the first
        // entry if two share a name.
        for (const DriveCommand& command : all())
            map.emplace(command.name, &command);
        return map;
    }();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

std::string DriveCommandTable::describe(const std::string& command, const Arguments& arguments)
{
    const DriveCommand* entry = find(command);
    const std::string name = platform::logQuote(command);
    if (!entry)
        return name + " [" + std::to_string(arguments.size()) + " arguments not shown]";
    std::string shown;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            shown += ", ";
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        // With a mask of 2 (binary 10), argument 0 is shown and argument 1 is replaced.
        const bool secret = i < 32 && (entry->secretArguments & (1u << i)) != 0;
        shown += secret ? std::string("<secret>") : arguments[i];
    }
    // The arguments are quoted together, so that many of them are cut as one long one is.
    return name + " [" + platform::logQuote(shown) + "]";
}

}  // namespace service
