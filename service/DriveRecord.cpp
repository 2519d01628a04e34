/*
 * Translates between drive families and their type strings, answers questions about a drive's
 * users and disk, and builds sample drives. Both translations search the same table, so they
 * cannot disagree. makeDrive() first fills in shared values, then lets the switch replace what
 * differs by family, and last derives the name and the volume from the model chosen there.
 */
#include "DriveRecord.h"

#include <algorithm>
#include <utility>

namespace service {

namespace {

struct FamilyName {
    DriveFamily family;
    const char* type;
};

// A new family needs a line here, or typeStringOf() answers an empty string for it.
constexpr FamilyName kFamilies[] = {
    { DriveFamily::Standard, "kyroStandard" },
    { DriveFamily::Encrypted, "kyroEntreprise" },
    { DriveFamily::Fusion, "zintarFusion" },
    { DriveFamily::Usb3WithButton, "Usb3DeviceWithButton" },
    { DriveFamily::Usb3, "Usb3Device" },
    { DriveFamily::Usb3Combo, "Usb3ComboDevice" },
    { DriveFamily::Usb3ComboButton, "Usb3ComboDeviceWithButton" },
    { DriveFamily::Enterprise, "Usb3Entreprise" },
};

}  // namespace

bool familyFromTypeString(const std::string& type, DriveFamily& family)
{
    for (const FamilyName& entry : kFamilies) {
        if (type == entry.type) {
            family = entry.family;
            return true;
        }
    }
    // family is written only on a match, so the caller's value stands here.
    return false;
}

const char* typeStringOf(DriveFamily family)
{
    for (const FamilyName& entry : kFamilies) {
        if (entry.family == family)
            return entry.type;
    }
    return "";
}

std::string DriveRecord::diskId() const
{
    // Disk numbers count from 1 here: 2 gives "disk2", while 0 and -1 give an empty string.
    return diskNumber > 0 ? "disk" + std::to_string(diskNumber) : std::string();
}

const DriveUser* DriveRecord::findUser(int id) const
{
    const auto found = std::find_if(users.begin(), users.end(), [&](const DriveUser& user) { return user.id == id; });
    return found == users.end() ? nullptr : &*found;
}

DriveUser* DriveRecord::findUser(int id)
{
    // as_const picks the const overload, without which this would call itself; casting const away
    // again is legal because this object is not const.
    return const_cast<DriveUser*>(std::as_const(*this).findUser(id));
}

int DriveRecord::countAdministrators() const
{
    return static_cast<int>(std::count_if(users.begin(), users.end(), [](const DriveUser& user) { return user.administrator; }));
}

DriveRecord makeDrive(DriveFamily family, const std::string& deviceId, int diskNumber)
{
    DriveRecord drive;
    drive.deviceId = deviceId;
    drive.family = family;
    drive.diskNumber = diskNumber;
    // Zeros pad the id to six characters: "42" gives "ZV000042". The min keeps the unsigned
    // subtraction from wrapping for longer ids, which stand in full.
    drive.serial = "ZV" + std::string(6 - std::min<size_t>(6, deviceId.size()), '0') + deviceId;
    drive.connection = "USB 3.0";
    drive.firmware = "1.0";
    drive.vendor = "Zerva";
    drive.devicePath = "IOService:/usb/" + deviceId;
    drive.size = 2000000000000LL;
    drive.capabilities = { "1", "0" };
    drive.features = { "ButtonFeatures" };
    drive.events = { "Event_ButtonClicked", "Event_ButtonClicked_Long" };
    switch (family) {
    case DriveFamily::Standard:
        drive.model = "kyro";
        break;
    case DriveFamily::Encrypted:
        drive.model = "kyro E";
        // No users are added, so security is off at first in spite of the lock and user features.
        drive.features = { "ButtonFeatures", "LockFeatures", "IdentificationFeatures", "UserFeatures" };
        break;
    case DriveFamily::Fusion:
        drive.model = "Fusion";
        drive.connection = "FireWire 800";
        break;
    case DriveFamily::Usb3WithButton:
        drive.model = "Quavo";
        break;
    case DriveFamily::Usb3:
        drive.model = "Duvo";
        drive.features = {};
        drive.events = {};
        break;
    case DriveFamily::Usb3Combo:
        drive.model = "Duvo Combo";
        drive.features = {};
        drive.events = {};
        break;
    case DriveFamily::Usb3ComboButton:
        drive.model = "Quavo Combo";
        break;
    case DriveFamily::Enterprise:
        drive.model = "Quavo E";
        drive.features = { "ButtonFeatures", "AlertFeatures" };
        drive.alertKinds = { 0, 1, 2 };
        drive.hddSlotsCount = 2;
        drive.usedHDDSlots = { "0", "1" };
        // One volume of two disks, both with status 0. Its chunk count is 2000000000000 / 65536 /
        // 2 = 15258789, rounded down.
        drive.raids = { RaidVolume { 0, 1, 1, 65536, static_cast<uint64_t>(drive.size / 65536 / 2), { 0, 0 } } };
        drive.ledSupported = true;
        break;
    }
    drive.name = drive.model + " " + deviceId;
    drive.volumes = { drive.name };
    // Gives each switch an entry, so that all three exist from the start and are off.
    for (const char* id : kMailNotificationIds)
        drive.mailNotifications[id] = false;
    return drive;
}

}  // namespace service
