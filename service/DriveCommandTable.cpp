#include "DriveCommandTable.h"

#include "AlertCommands.h"
#include "BuzzerCommands.h"
#include "IdentityCommands.h"
#include "RaidCommands.h"
#include "SecurityCommands.h"

#include <unordered_map>

namespace service {

namespace {

// Control characters would break a log line apart; they are written as \xNN.
std::string printable(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            result += "\\x";
            result += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
            result += digits[static_cast<unsigned char>(c) & 0xF];
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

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
    std::string text = printable(command) + " [";
    if (!entry) {
        text += std::to_string(arguments.size()) + " arguments not shown]";
        return text;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text += ", ";
        const bool secret = i < 32 && (entry->secretArguments & (1u << i)) != 0;
        text += secret ? std::string("<secret>") : printable(arguments[i]);
    }
    return text + "]";
}

}  // namespace service
