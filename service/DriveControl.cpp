/*
 * Lets a test change a drive's state directly, without a client's command. setDriveValue() looks
 * the key up in a table and hands the values to the setter found there. A setter checks its values
 * before it touches the record, so a refusal leaves the drive as it was; on success it replaces
 * the broadcast list with the one notice that fits the change.
 */
#include "DriveControl.h"

#include "ArgumentText.h"
#include "platform/StrictInteger.h"

#include <algorithm>

namespace service {

namespace {

bool setName(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    if (values.size() != 1 || !isValidShortText(values[0])) {
        error = "a name of 1 to 16 characters is needed";
        return false;
    }
    drive.record().name = values[0];
    broadcasts = { Broadcast::DeviceNameChanged };
    return true;
}

bool setLocked(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    bool locked = false;
    if (values.size() != 1 || !parseOneOrZero(values[0], locked)) {
        error = "\"1\" or \"0\" is needed";
        return false;
    }
    DriveRecord& record = drive.record();
    if (locked && !record.securityEnabled()) {
        error = "only a drive with users can be locked";
        return false;
    }
    // Volumes are touched only on a real change, so a repeated "1" does not unmount again; the
    // broadcast below goes out either way.
    if (record.locked != locked) {
        record.locked = locked;
        if (locked)
            drive.unmountVolumes();
        else
            drive.mountVolumes();
    }
    broadcasts = { Broadcast::LockStatusChanged };
    return true;
}

bool removeUser(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    DriveRecord& record = drive.record();
    const auto id = values.size() == 1 ? platform::parseStrictInteger<int>(values[0]) : std::nullopt;
    const DriveUser* user = id ? record.findUser(*id) : nullptr;
    if (!user) {
        error = "no such user";
        return false;
    }
    // An administrator can go only while another remains: with administrators 1 and 2, removing 1
    // works and removing 2 is then refused.
    if (user->administrator && record.countAdministrators() < 2) {
        error = "the last administrator stays";
        return false;
    }
    // Compares with the parsed id and not through user: that pointer leads into the vector being
    // rearranged here, and must not be used from this step on.
    std::erase_if(record.users, [&](const DriveUser& u) { return u.id == *id; });
    broadcasts = { Broadcast::UserListChanged };
    return true;
}

// Stops at the first value that is no integer, with the earlier ones already in numbers, so
// callers use numbers only on true. An empty list succeeds and gives no numbers.
bool parseAll(const std::vector<std::string>& values, std::vector<int>& numbers)
{
    numbers.clear();
    for (const std::string& value : values) {
        const auto number = platform::parseStrictInteger<int>(value);
        if (!number)
            return false;
        numbers.push_back(*number);
    }
    return true;
}

bool setActiveAlerts(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    std::vector<int> kinds;
    if (!parseAll(values, kinds)) {
        error = "alert kinds are numbers";
        return false;
    }
    // Replaces the whole list rather than adding to it; a call with no values clears the raised
    // alerts.
    drive.record().activeAlerts = kinds;
    broadcasts = { Broadcast::SendAlert };
    return true;
}

bool setRaidStatus(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    std::vector<int> numbers;
    auto& raids = drive.record().raids;
    // The size test and parseAll() must come before numbers[0] is read, and the sign test before
    // the cast, which would turn -1 into a huge index.
    if (values.size() != 2 || !parseAll(values, numbers) || numbers[0] < 0 || static_cast<size_t>(numbers[0]) >= raids.size()) {
        error = "a volume position and a status are needed";
        return false;
    }
    raids[static_cast<size_t>(numbers[0])].status = numbers[1];
    broadcasts = { Broadcast::SendAlert };
    return true;
}

bool setRaidDiskStatus(SimulatedDrive& drive, const std::vector<std::string>& values, std::vector<Broadcast>& broadcasts, std::string& error)
{
    std::vector<int> numbers;
    auto& raids = drive.record().raids;
    // The volume position is checked before it is used to reach the disk list. Values "0", "1",
    // "3" give the second disk of the first volume the status 3.
    if (values.size() != 3 || !parseAll(values, numbers) || numbers[0] < 0 || static_cast<size_t>(numbers[0]) >= raids.size()
        || numbers[1] < 0 || static_cast<size_t>(numbers[1]) >= raids[static_cast<size_t>(numbers[0])].diskStatuses.size()) {
        error = "a volume position, a disk position and a status are needed";
        return false;
    }
    raids[static_cast<size_t>(numbers[0])].diskStatuses[static_cast<size_t>(numbers[1])] = numbers[2];
    broadcasts = { Broadcast::SendAlert };
    return true;
}

}  // namespace

bool setDriveValue(SimulatedDrive& drive, const std::string& key, const std::vector<std::string>& values,
                   std::vector<Broadcast>& broadcasts, std::string& error)
{
    using Setter = bool (*)(SimulatedDrive&, const std::vector<std::string>&, std::vector<Broadcast>&, std::string&);
    static const std::pair<const char*, Setter> kSetters[] = {
        { "Name", setName },
        { "Locked", setLocked },
        { "RemoveUser", removeUser },
        { "ActiveAlerts", setActiveAlerts },
        { "RAIDStatus", setRaidStatus },
        { "RAIDDiskStatus", setRaidDiskStatus },
    };
    for (const auto& [name, setter] : kSetters) {
        if (key == name)
            return setter(drive, values, broadcasts, error);
    }
    error = "unknown key \"" + key + "\"";
    return false;
}

}  // namespace service
