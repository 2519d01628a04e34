#include "ScenarioFile.h"

#include "ServiceNames.h"

#include "AtomicFile.h"
#include "PlistPtr.h"
#include "StrictInteger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace service {

namespace {

using platform::PlistPtr;

// A fault in a scenario; the message names the place.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads typed values of one dictionary, naming the place in every error.
class DictReader {
public:
    DictReader(plist_t dict, std::string place) : mDict(dict), mPlace(std::move(place)) {}

    plist_t node(const char* key, plist_type type) const
    {
        plist_t value = plist_dict_get_item(mDict, key);
        if (value && plist_get_node_type(value) != type)
            throw ScenarioError(mPlace + ": \"" + key + "\" has the wrong type");
        return value;
    }
    void readString(const char* key, std::string& out) const
    {
        if (plist_t value = node(key, PLIST_STRING))
            out = stringOf(value);
    }
    void readBool(const char* key, bool& out) const
    {
        if (plist_t value = node(key, PLIST_BOOLEAN))
            out = plist_bool_val_is_true(value) != 0;
    }
    template <typename Int>
    void readInt(const char* key, Int& out) const
    {
        if (plist_t value = node(key, PLIST_UINT))
            out = intOf<Int>(value, key);
    }
    void readStrings(const char* key, std::vector<std::string>& out) const
    {
        if (plist_t array = node(key, PLIST_ARRAY)) {
            out.clear();
            for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
                plist_t item = plist_array_get_item(array, i);
                if (plist_get_node_type(item) != PLIST_STRING)
                    throw ScenarioError(mPlace + ": \"" + key + "\" must hold strings");
                out.push_back(stringOf(item));
            }
        }
    }
    void readInts(const char* key, std::vector<int>& out) const
    {
        if (plist_t array = node(key, PLIST_ARRAY)) {
            out.clear();
            for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
                plist_t item = plist_array_get_item(array, i);
                if (plist_get_node_type(item) != PLIST_UINT)
                    throw ScenarioError(mPlace + ": \"" + key + "\" must hold integers");
                out.push_back(intOf<int>(item, key));
            }
        }
    }
    const std::string& place() const { return mPlace; }

    static std::string stringOf(plist_t value)
    {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        return text ? std::string(text, length) : std::string();
    }

private:
    template <typename Int>
    Int intOf(plist_t value, const char* key) const
    {
        uint64_t raw = 0;
        plist_get_uint_val(value, &raw);
        const auto signedValue = static_cast<int64_t>(raw);
        if constexpr (std::is_same_v<Int, uint64_t>) {
            return raw;
        } else {
            if (signedValue < static_cast<int64_t>(std::numeric_limits<Int>::min())
                || signedValue > static_cast<int64_t>(std::numeric_limits<Int>::max()))
                throw ScenarioError(mPlace + ": \"" + key + "\" is out of range");
            return static_cast<Int>(signedValue);
        }
    }

    plist_t mDict;
    std::string mPlace;
};

bool parseGuid(const std::string& text, uint64_t& high, uint64_t& low)
{
    if (text.size() != 32)
        return false;
    const auto highHalf = platform::parseStrictInteger<uint64_t>(std::string_view(text).substr(0, 16), 16);
    const auto lowHalf = platform::parseStrictInteger<uint64_t>(std::string_view(text).substr(16), 16);
    if (!highHalf || !lowHalf)
        return false;
    high = *highHalf;
    low = *lowHalf;
    return true;
}

std::string formatGuid(uint64_t high, uint64_t low)
{
    char text[40];
    snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
    return text;
}

void readUsers(const DictReader& reader, DriveRecord& drive)
{
    plist_t array = reader.node("Users", PLIST_ARRAY);
    if (!array)
        return;
    drive.users.clear();
    std::set<int> ids;
    std::set<std::string> logins;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t item = plist_array_get_item(array, i);
        const std::string place = reader.place() + ", user " + std::to_string(i + 1);
        if (plist_get_node_type(item) != PLIST_DICT)
            throw ScenarioError(place + ": must be a dictionary");
        DictReader userReader(item, place);
        DriveUser user;
        userReader.readInt("Id", user.id);
        userReader.readString("Login", user.login);
        userReader.readString("Password", user.password);
        userReader.readBool("Administrator", user.administrator);
        if (user.id <= 0 || !ids.insert(user.id).second)
            throw ScenarioError(place + ": \"Id\" must be a positive number used once");
        if (user.login.empty() || !logins.insert(user.login).second)
            throw ScenarioError(place + ": \"Login\" must be a name used once");
        if (user.password.empty())
            throw ScenarioError(place + ": \"Password\" must not be empty");
        drive.users.push_back(user);
    }
    if (!drive.users.empty() && drive.countAdministrators() == 0)
        throw ScenarioError(reader.place() + ": a drive with users needs an administrator");
}

void readRaids(const DictReader& reader, DriveRecord& drive)
{
    plist_t array = reader.node("RAIDVolumes", PLIST_ARRAY);
    if (!array)
        return;
    drive.raids.clear();
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t item = plist_array_get_item(array, i);
        const std::string place = reader.place() + ", RAID volume " + std::to_string(i + 1);
        if (plist_get_node_type(item) != PLIST_DICT)
            throw ScenarioError(place + ": must be a dictionary");
        DictReader raidReader(item, place);
        RaidVolume raid;
        raidReader.readInt("Status", raid.status);
        std::string guid;
        raidReader.readString("GUID", guid);
        if (!guid.empty() && !parseGuid(guid, raid.guidHigh, raid.guidLow))
            throw ScenarioError(place + ": \"GUID\" must be 32 hexadecimal digits");
        raidReader.readInt("ChunkSize", raid.chunkSize);
        raidReader.readInt("ChunksCount", raid.chunksCount);
        raidReader.readInts("DiskStatuses", raid.diskStatuses);
        drive.raids.push_back(raid);
    }
}

void readEnterprise(const DictReader& reader, DriveRecord& drive)
{
    reader.readBool("CanConfigureRAID", drive.canConfigureRAID);
    reader.readInt("HDDSlotsCount", drive.hddSlotsCount);
    reader.readStrings("UsedHDDSlots", drive.usedHDDSlots);
    readRaids(reader, drive);
    reader.readBool("AlertsEnabled", drive.alertsEnabled);
    reader.readInts("AlertKinds", drive.alertKinds);
    reader.readInts("ActiveAlerts", drive.activeAlerts);
    std::vector<std::string> emails;
    reader.readStrings("Emails", emails);
    if (emails.size() > drive.emails.size())
        throw ScenarioError(reader.place() + ": \"Emails\" holds at most 5 addresses");
    for (size_t i = 0; i < emails.size(); ++i)
        drive.emails[i] = emails[i];
    reader.readString("MailSubject", drive.mailSubject);
    if (plist_t switches = reader.node("MailNotifications", PLIST_DICT)) {
        DictReader switchReader(switches, reader.place() + ", \"MailNotifications\"");
        for (const char* id : kMailNotificationIds)
            switchReader.readBool(id, drive.mailNotifications[id]);
    }
    reader.readBool("LEDSupported", drive.ledSupported);
    reader.readBool("LEDOn", drive.ledOn);
}

DriveRecord readDrive(plist_t dict, const std::string& place, int diskNumberDefault)
{
    if (plist_get_node_type(dict) != PLIST_DICT)
        throw ScenarioError(place + ": must be a dictionary");
    DictReader reader(dict, place);
    std::string deviceId, type;
    reader.readString("DeviceId", deviceId);
    reader.readString("Type", type);
    if (!isValidDeviceId(deviceId))
        throw ScenarioError(place + ": \"DeviceId\" is missing or reserved");
    DriveFamily family;
    if (!familyFromTypeString(type, family))
        throw ScenarioError(place + ": unknown \"Type\" \"" + type + "\"");
    const std::string drivePlace = place + " (" + deviceId + ")";
    DictReader driveReader(dict, drivePlace);

    DriveRecord drive = makeDrive(family, deviceId, diskNumberDefault);
    driveReader.readString("Name", drive.name);
    driveReader.readStrings("Features", drive.features);
    driveReader.readStrings("Events", drive.events);
    if (plist_t info = driveReader.node("Info", PLIST_DICT)) {
        DictReader infoReader(info, drivePlace + ", \"Info\"");
        infoReader.readString("Serial", drive.serial);
        infoReader.readString("Connection", drive.connection);
        infoReader.readString("Model", drive.model);
        infoReader.readString("Firmware", drive.firmware);
        infoReader.readString("Vendor", drive.vendor);
        infoReader.readString("DevicePath", drive.devicePath);
    }
    driveReader.readInt("DiskNumber", drive.diskNumber);
    if (!plist_dict_get_item(dict, "Volumes") && plist_dict_get_item(dict, "Name"))
        drive.volumes = { drive.name };
    driveReader.readStrings("Volumes", drive.volumes);
    for (const std::string& volume : drive.volumes) {
        if (volume.empty() || volume == "." || volume == ".." || volume.find('/') != std::string::npos
            || volume.find('\0') != std::string::npos || volume.find('\t') != std::string::npos
            || volume.find('\n') != std::string::npos)
            throw ScenarioError(drivePlace + ": volume name \"" + volume + "\" cannot name a folder");
    }
    driveReader.readInt("Size", drive.size);
    driveReader.readStrings("Capabilities", drive.capabilities);
    driveReader.readBool("ButtonEnabled", drive.buttonEnabled);
    readUsers(driveReader, drive);
    driveReader.readBool("Locked", drive.locked);
    if (drive.locked && drive.users.empty())
        throw ScenarioError(drivePlace + ": only a drive with users can be locked");
    driveReader.readBool("BuzzerSupported", drive.buzzerSupported);
    driveReader.readBool("BuzzerOn", drive.buzzerOn);
    readEnterprise(driveReader, drive);
    return drive;
}

plist_t stringArray(const std::vector<std::string>& values)
{
    plist_t array = plist_new_array();
    for (const std::string& value : values)
        plist_array_append_item(array, plist_new_string(value.c_str()));
    return array;
}

plist_t intArray(const std::vector<int>& values)
{
    plist_t array = plist_new_array();
    for (int value : values)
        plist_array_append_item(array, plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value))));
    return array;
}

plist_t newInt(int64_t value)
{
    return plist_new_uint(static_cast<uint64_t>(value));
}

plist_t writeDrive(const DriveRecord& drive)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "DeviceId", plist_new_string(drive.deviceId.c_str()));
    plist_dict_set_item(dict, "Type", plist_new_string(typeStringOf(drive.family)));
    plist_dict_set_item(dict, "Name", plist_new_string(drive.name.c_str()));
    plist_dict_set_item(dict, "Features", stringArray(drive.features));
    plist_dict_set_item(dict, "Events", stringArray(drive.events));
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "Serial", plist_new_string(drive.serial.c_str()));
    plist_dict_set_item(info, "Connection", plist_new_string(drive.connection.c_str()));
    plist_dict_set_item(info, "Model", plist_new_string(drive.model.c_str()));
    plist_dict_set_item(info, "Firmware", plist_new_string(drive.firmware.c_str()));
    plist_dict_set_item(info, "Vendor", plist_new_string(drive.vendor.c_str()));
    plist_dict_set_item(info, "DevicePath", plist_new_string(drive.devicePath.c_str()));
    plist_dict_set_item(dict, "Info", info);
    plist_dict_set_item(dict, "DiskNumber", newInt(drive.diskNumber));
    plist_dict_set_item(dict, "Volumes", stringArray(drive.volumes));
    plist_dict_set_item(dict, "Size", newInt(drive.size));
    plist_dict_set_item(dict, "Capabilities", stringArray(drive.capabilities));
    plist_dict_set_item(dict, "ButtonEnabled", plist_new_bool(drive.buttonEnabled));

    plist_t users = plist_new_array();
    for (const DriveUser& user : drive.users) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "Id", newInt(user.id));
        plist_dict_set_item(entry, "Login", plist_new_string(user.login.c_str()));
        plist_dict_set_item(entry, "Password", plist_new_string(user.password.c_str()));
        plist_dict_set_item(entry, "Administrator", plist_new_bool(user.administrator));
        plist_array_append_item(users, entry);
    }
    plist_dict_set_item(dict, "Users", users);
    plist_dict_set_item(dict, "Locked", plist_new_bool(drive.locked));
    plist_dict_set_item(dict, "BuzzerSupported", plist_new_bool(drive.buzzerSupported));
    plist_dict_set_item(dict, "BuzzerOn", plist_new_bool(drive.buzzerOn));

    plist_dict_set_item(dict, "CanConfigureRAID", plist_new_bool(drive.canConfigureRAID));
    plist_dict_set_item(dict, "HDDSlotsCount", newInt(drive.hddSlotsCount));
    plist_dict_set_item(dict, "UsedHDDSlots", stringArray(drive.usedHDDSlots));
    plist_t raids = plist_new_array();
    for (const RaidVolume& raid : drive.raids) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "Status", newInt(raid.status));
        plist_dict_set_item(entry, "GUID", plist_new_string(formatGuid(raid.guidHigh, raid.guidLow).c_str()));
        plist_dict_set_item(entry, "ChunkSize", newInt(raid.chunkSize));
        plist_dict_set_item(entry, "ChunksCount", plist_new_uint(raid.chunksCount));
        plist_dict_set_item(entry, "DiskStatuses", intArray(raid.diskStatuses));
        plist_array_append_item(raids, entry);
    }
    plist_dict_set_item(dict, "RAIDVolumes", raids);
    plist_dict_set_item(dict, "AlertsEnabled", plist_new_bool(drive.alertsEnabled));
    plist_dict_set_item(dict, "AlertKinds", intArray(drive.alertKinds));
    plist_dict_set_item(dict, "ActiveAlerts", intArray(drive.activeAlerts));
    plist_dict_set_item(dict, "Emails", stringArray({ drive.emails.begin(), drive.emails.end() }));
    plist_dict_set_item(dict, "MailSubject", plist_new_string(drive.mailSubject.c_str()));
    plist_t switches = plist_new_dict();
    for (const auto& [id, on] : drive.mailNotifications)
        plist_dict_set_item(switches, id.c_str(), plist_new_bool(on));
    plist_dict_set_item(dict, "MailNotifications", switches);
    plist_dict_set_item(dict, "LEDSupported", plist_new_bool(drive.ledSupported));
    plist_dict_set_item(dict, "LEDOn", plist_new_bool(drive.ledOn));
    return dict;
}

}  // namespace

bool isValidDeviceId(const std::string& deviceId)
{
    return !deviceId.empty() && deviceId != kDeviceControllerObject && deviceId != kTestControlObject;
}

bool ScenarioFile::load(const std::string& path, std::vector<DriveRecord>& drives, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the scenario file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const PlistPtr root = platform::plistParse(bytes.str());
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        error = "the scenario file " + path + " is not a property-list dictionary";
        return false;
    }
    plist_t array = plist_dict_get_item(root.get(), "Drives");
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
        error = "the scenario file " + path + " has no \"Drives\" array";
        return false;
    }
    try {
        std::vector<DriveRecord> loaded;
        std::set<std::string> ids;
        for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
            DriveRecord drive = readDrive(plist_array_get_item(array, i), "drive " + std::to_string(i + 1),
                static_cast<int>(i) + 2);
            if (!ids.insert(drive.deviceId).second)
                throw ScenarioError("drive " + std::to_string(i + 1) + ": device id \"" + drive.deviceId + "\" is used twice");
            loaded.push_back(std::move(drive));
        }
        drives = std::move(loaded);
        return true;
    } catch (const ScenarioError& fault) {
        error = "the scenario file " + path + " is invalid: " + fault.what();
        return false;
    }
}

bool ScenarioFile::save(const std::string& path, const std::vector<DriveRecord>& drives, std::string& error)
{
    PlistPtr root(plist_new_dict());
    plist_t array = plist_new_array();
    for (const DriveRecord& drive : drives)
        plist_array_append_item(array, writeDrive(drive));
    plist_dict_set_item(root.get(), "Drives", array);
    const std::string text = platform::plistXml(root.get());

    if (!platform::writeFileAtomically(path, text, 0644)) {
        error = "cannot write the scenario file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string ScenarioFile::driveToXml(const DriveRecord& drive)
{
    PlistPtr dict(writeDrive(drive));
    return platform::plistXml(dict.get());
}

bool ScenarioFile::driveFromText(const std::string& text, int diskNumberDefault, DriveRecord& drive, std::string& error)
{
    const PlistPtr root = platform::plistParse(text);
    if (!root) {
        error = "the drive description is not a property list";
        return false;
    }
    try {
        drive = readDrive(root.get(), "drive", diskNumberDefault);
        return true;
    } catch (const ScenarioError& fault) {
        error = fault.what();
        return false;
    }
}

}  // namespace service
