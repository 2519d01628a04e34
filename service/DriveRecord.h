#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Everything a simulated drive knows about itself: what a scenario file describes and what the
// drive's commands read and change. Plain data; the command handlers keep it consistent.
namespace service {

// The eight drive families, named by the type string that "Notification_DeviceAppeared" carries.
enum class DriveFamily {
    Standard,        // "kyroStandard"
    Encrypted,       // "kyroEntreprise": users, passwords, lock state
    Fusion,          // "zintarFusion"
    Usb3WithButton,  // "Usb3DeviceWithButton"
    Usb3,            // "Usb3Device"
    Usb3Combo,       // "Usb3ComboDevice"
    Usb3ComboButton, // "Usb3ComboDeviceWithButton": temperature buzzer
    Enterprise,      // "Usb3Entreprise": RAID, alerts, e-mail settings, LED
};

// The family of a type string; false when the type string names none.
bool familyFromTypeString(const std::string& type, DriveFamily& family);
// The type string of a family.
const char* typeStringOf(DriveFamily family);

// One user account of an encrypted drive. The password is test data of a simulated drive.
struct DriveUser {
    int id = 0;
    std::string login;
    std::string password;
    bool administrator = false;
};

// One RAID volume of an enterprise drive.
struct RaidVolume {
    int status = 0;
    uint64_t guidHigh = 0;
    uint64_t guidLow = 0;
    uint32_t chunkSize = 0;
    uint64_t chunksCount = 0;
    std::vector<int> diskStatuses;  // one status per disk of the volume
};

// The three e-mail notification switches, in the order the clients number them.
inline const std::array<const char*, 3> kMailNotificationIds = { "Notif_Temp", "Notif_Fan", "Notif_Raid" };

struct DriveRecord {
    // Identity and first questions.
    std::string deviceId;
    DriveFamily family = DriveFamily::Standard;
    std::string name;
    std::vector<std::string> features;
    std::vector<std::string> events;
    std::string serial;
    std::string connection;
    std::string model;
    std::string firmware;    // element 3 of the information reply
    std::string vendor;      // element 4 of the information reply
    std::string devicePath;
    int diskNumber = 0;      // "disk<N>"; 0 or less: the drive shows no disk
    std::vector<std::string> volumes;  // volume names; volume i lies on slice "disk<N>s<i+1>"
    int64_t size = 0;        // bytes
    std::vector<std::string> capabilities;  // the "Command_GetCapabilities" reply, as it stands
    bool buttonEnabled = true;

    // Encrypted family. Security (encryption) is on exactly while the drive has users.
    std::vector<DriveUser> users;
    bool locked = false;

    // Buzzer family.
    bool buzzerSupported = true;
    bool buzzerOn = false;

    // Enterprise family.
    bool canConfigureRAID = false;
    int hddSlotsCount = 0;
    std::vector<std::string> usedHDDSlots;
    std::vector<RaidVolume> raids;
    bool alertsEnabled = false;
    std::vector<int> alertKinds;    // kinds the drive watches: 0 temperature, 1 fan, 2 RAID
    std::vector<int> activeAlerts;  // kinds raised now
    std::array<std::string, 5> emails;
    std::string mailSubject;
    std::map<std::string, bool> mailNotifications;
    bool ledSupported = false;
    bool ledOn = false;

    bool securityEnabled() const { return !users.empty(); }
    // The whole-disk id, "disk<N>"; empty when the drive shows no disk.
    std::string diskId() const;
    const DriveUser* findUser(int id) const;
    DriveUser* findUser(int id);
    int countAdministrators() const;
};

// A drive of the family with plausible values, for tests and the control object: the family's
// features and events, a name, model, serial and one volume.
DriveRecord makeDrive(DriveFamily family, const std::string& deviceId, int diskNumber);

}  // namespace service
