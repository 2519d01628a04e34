/*
 * Converts between property-list text and DriveRecord values through constant tables whose rows
 * tie a key to a member or to a pair of functions, so that loading and saving share one list of
 * keys. A drive's dictionary is read in two passes: the identity table first, whose device id and
 * family give makeDrive what it needs to build a record of defaults, then the main table, which
 * overwrites what the dictionary names. Faults travel as ScenarioError up to load and
 * driveFromText, which turn them into false and a message and leave the caller's drives as they
 * were.
 */
#include "ScenarioFile.h"

#include "ServiceNames.h"

#include "platform/AtomicFile.h"
#include "platform/PlistPtr.h"
#include "platform/StrictInteger.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace service {

namespace {

using platform::PlistPtr;

// A fault in a scenario; the message names the place.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads typed values of one dictionary, naming the place in every error. A key left out leaves
// the value as it was.
class DictReader {
public:
    // The dictionary is borrowed, not owned: the root it belongs to must outlive the reader.
    DictReader(plist_t dict, std::string place) : mDict(dict), mPlace(std::move(place)) {}

    // Null means the key is absent. A present key of another type throws, so a caller that gets a
    // node can use it as the requested type without a further test.
    plist_t node(const char* key, plist_type type) const
    {
        plist_t value = plist_dict_get_item(mDict, key);
        if (value && plist_get_node_type(value) != type)
            throw ScenarioError(mPlace + ": \"" + key + "\" has the wrong type");
        return value;
    }
    bool has(const char* key) const { return plist_dict_get_item(mDict, key) != nullptr; }

    void read(const char* key, std::string& out) const
    {
        if (plist_t value = node(key, PLIST_STRING))
            out = platform::plistStringValue(value);
    }
    void read(const char* key, bool& out) const
    {
        if (plist_t value = node(key, PLIST_BOOLEAN))
            out = plist_bool_val_is_true(value) != 0;
    }
    // Serves the int, uint32_t, int64_t and uint64_t members alike. PLIST_UINT is also the node
    // type of negative integers, which is why the sign is sorted out in intOf and not here.
    template <typename Int>
        requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
    void read(const char* key, Int& out) const
    {
        if (plist_t value = node(key, PLIST_UINT))
            out = intOf<Int>(value, key);
    }
    void read(const char* key, std::vector<std::string>& out) const
    {
        if (plist_t array = node(key, PLIST_ARRAY)) {
            // A present array replaces the defaults instead of adding to them, so an empty array
            // is the way to say "none", while an absent key keeps the defaults.
            out.clear();
            for (plist_t item : platform::plistArrayItems(array)) {
                if (plist_get_node_type(item) != PLIST_STRING)
                    throw ScenarioError(mPlace + ": \"" + key + "\" must hold strings");
                out.push_back(platform::plistStringValue(item));
            }
        }
    }
    void read(const char* key, std::vector<int>& out) const
    {
        if (plist_t array = node(key, PLIST_ARRAY)) {
            out.clear();
            for (plist_t item : platform::plistArrayItems(array)) {
                if (plist_get_node_type(item) != PLIST_UINT)
                    throw ScenarioError(mPlace + ": \"" + key + "\" must hold integers");
                out.push_back(intOf<int>(item, key));
            }
        }
    }
    const std::string& place() const { return mPlace; }

private:
    // Rereads the 64 raw bits as signed and checks them against the limits of Int. A stored -1
    // arrives as 0xFFFFFFFFFFFFFFFF and becomes -1 again: an int accepts it, a uint32_t refuses it
    // because its minimum is 0. Likewise 3000000000 fits a uint32_t but is out of range for an
    // int.
    template <typename Int>
    Int intOf(plist_t value, const char* key) const
    {
        uint64_t raw = 0;
        plist_get_uint_val(value, &raw);
        const auto signedValue = static_cast<int64_t>(raw);
        // This type has to skip the comparison: its maximum cast to int64_t is -1, so the test
        // below would refuse every value from 0 up.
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

// The property-list node of one value, as the reader above reads it back.
PlistPtr plistOf(const std::string& value) { return platform::plistNewString(value); }
// A bare character pointer would choose this overload, because pointer to bool ranks above the
// conversion to std::string. Text must therefore be passed as a std::string.
PlistPtr plistOf(bool value) { return platform::plistNewBool(value); }
template <typename Int>
    requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
PlistPtr plistOf(Int value)
{
    return platform::plistNewInteger(static_cast<long long>(value));
}
// The overloads for single values must stay above this template: its inner call with a std::string
// or an int finds only functions declared before it.
template <typename Item>
PlistPtr plistOf(const std::vector<Item>& values)
{
    PlistPtr array = platform::plistNewArray();
    for (const Item& value : values)
        platform::plistArrayAppend(array.get(), plistOf(value));
    return array;
}

// A value that is not one plain member: read and written by a pair of functions. read is called
// whether or not the key is present.
template <typename Record>
struct Custom {
    // Throws ScenarioError for a bad value. It may look at other keys through reader and at
    // members that earlier rows of the table have filled.
    void (*read)(const DictReader& reader, const char* key, Record& record);
    PlistPtr (*write)(const Record& record);
};

// One key of a dictionary and where its value lives in Record; the member's type is the key's type.
template <typename Record>
struct Field {
    const char* key;
    // The alternative held here selects the DictReader::read and plistOf overloads, and with them
    // the node type demanded of the file. A member of a new type needs an alternative here and an
    // overload of both.
    std::variant<std::string Record::*, bool Record::*, int Record::*, uint32_t Record::*, int64_t Record::*,
        uint64_t Record::*, std::vector<std::string> Record::*, std::vector<int> Record::*, Custom<Record>>
        member;
};

// The member serves as default and destination at once: it goes in by reference and stays as it is
// when the key is absent.
template <typename Record, typename Value>
void readMember(const DictReader& reader, const char* key, Record& record, Value Record::*member)
{
    reader.read(key, record.*member);
}

template <typename Record>
void readMember(const DictReader& reader, const char* key, Record& record, const Custom<Record>& custom)
{
    custom.read(reader, key, record);
}

template <typename Record, typename Value>
PlistPtr writeMember(const Record& record, Value Record::*member)
{
    return plistOf(record.*member);
}

template <typename Record>
PlistPtr writeMember(const Record& record, const Custom<Record>& custom)
{
    return custom.write(record);
}

// Rows run in table order, so a row's read function may depend on the rows above it.
template <typename Record, size_t Count>
void readFields(const DictReader& reader, Record& record, const std::array<Field<Record>, Count>& fields)
{
    for (const Field<Record>& field : fields)
        std::visit([&](const auto& member) { readMember(reader, field.key, record, member); }, field.member);
}

// Adds to an existing dictionary, which lets writeDrive put the identity keys and the other keys
// side by side in one.
template <typename Record, size_t Count>
void writeFields(plist_t dict, const Record& record, const std::array<Field<Record>, Count>& fields)
{
    for (const Field<Record>& field : fields)
        platform::plistDictSet(dict, field.key, std::visit([&](const auto& member) { return writeMember(record, member); }, field.member));
}

template <typename Record, size_t Count>
PlistPtr dictionaryOf(const Record& record, const std::array<Field<Record>, Count>& fields)
{
    PlistPtr dict = platform::plistNewDictionary();
    writeFields(dict.get(), record, fields);
    return dict;
}

// Each element of the array under key, a dictionary, read by readOne with the place of the element.
template <typename ReadOne>
void readDictionaries(const DictReader& reader, const char* key, const std::string& what, ReadOne readOne)
{
    plist_t array = reader.node(key, PLIST_ARRAY);
    // Absent is not an error here; a node of another type has already thrown.
    if (!array)
        return;
    const std::vector<plist_t> items = platform::plistArrayItems(array);
    for (size_t i = 0; i < items.size(); ++i) {
        // Places nest and count from 1: the first user of the second drive is reported as "drive 2
        // (its id), user 1".
        const std::string place = reader.place() + ", " + what + " " + std::to_string(i + 1);
        if (plist_get_node_type(items[i]) != PLIST_DICT)
            throw ScenarioError(place + ": must be a dictionary");
        readOne(DictReader(items[i], place));
    }
}

// An empty list is written as an empty array, not left out. Reading it back then clears the
// defaults of makeDrive, where a missing key would bring them back.
template <typename Item, size_t Count>
PlistPtr dictionariesOf(const std::vector<Item>& items, const std::array<Field<Item>, Count>& fields)
{
    PlistPtr array = platform::plistNewArray();
    for (const Item& item : items)
        platform::plistArrayAppend(array.get(), dictionaryOf(item, fields));
    return array;
}

// Takes exactly 32 hexadecimal digits without separators, the first 16 for high and the last 16
// for low. "000000000000000100000000000000FF" gives high 1 and low 255. Neither output is touched
// unless both halves parse.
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

// The zero padding keeps each half at 16 digits, since parseGuid refuses other lengths: high 1 and
// low 255 give 15 zeros, "1", 14 zeros and "FF". The 32 digits and the terminator fit the buffer.
std::string formatGuid(uint64_t high, uint64_t low)
{
    char text[40];
    snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
    return text;
}

// The name has to be a single path component: a slash would make it a path of several levels, "."
// and ".." already name folders, and a NUL byte would cut a C path short.
bool isFolderName(const std::string& volume)
{
    return !volume.empty() && volume != "." && volume != ".." && volume.find('/') == std::string::npos
        && volume.find('\0') == std::string::npos && volume.find('\t') == std::string::npos
        && volume.find('\n') == std::string::npos;
}

const std::array<Field<DriveUser>, 4> kUserFields = { {
    { "Id", &DriveUser::id },
    { "Login", &DriveUser::login },
    { "Password", &DriveUser::password },
    { "Administrator", &DriveUser::administrator },
} };

const std::array<Field<RaidVolume>, 5> kRaidFields = { {
    { "Status", &RaidVolume::status },
    { "GUID", Custom<RaidVolume> {
        [](const DictReader& reader, const char* key, RaidVolume& raid) {
            std::string guid;
            reader.read(key, guid);
            // An absent or empty GUID is accepted and leaves both halves at the values a new
            // RaidVolume has.
            if (!guid.empty() && !parseGuid(guid, raid.guidHigh, raid.guidLow))
                throw ScenarioError(reader.place() + ": \"GUID\" must be 32 hexadecimal digits");
        },
        [](const RaidVolume& raid) { return plistOf(formatGuid(raid.guidHigh, raid.guidLow)); } } },
    { "ChunkSize", &RaidVolume::chunkSize },
    { "ChunksCount", &RaidVolume::chunksCount },
    { "DiskStatuses", &RaidVolume::diskStatuses },
} };

// "Info" is a nested dictionary in the file only; its values live directly in DriveRecord, so this
// table has the same Record type as the two below.
const std::array<Field<DriveRecord>, 6> kInfoFields = { {
    { "Serial", &DriveRecord::serial },
    { "Connection", &DriveRecord::connection },
    { "Model", &DriveRecord::model },
    { "Firmware", &DriveRecord::firmware },
    { "Vendor", &DriveRecord::vendor },
    { "DevicePath", &DriveRecord::devicePath },
} };

// Read first: they choose the defaults of every other key.
const std::array<Field<DriveRecord>, 2> kIdentityFields = { {
    { "DeviceId", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            reader.read(key, drive.deviceId);
            if (!isValidDeviceId(drive.deviceId))
                throw ScenarioError(reader.place() + ": \"DeviceId\" is missing or reserved");
        },
        [](const DriveRecord& drive) { return plistOf(drive.deviceId); } } },
    { "Type", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            // An absent key leaves this text empty and goes through the same lookup as an unknown
            // name.
            std::string type;
            reader.read(key, type);
            if (!familyFromTypeString(type, drive.family))
                throw ScenarioError(reader.place() + ": unknown \"Type\" \"" + type + "\"");
        },
        [](const DriveRecord& drive) { return plistOf(std::string(typeStringOf(drive.family))); } } },
} };

// On reading, "Name" must stand above "Volumes", which copies drive.name. The size must equal the
// number of rows: a smaller one does not compile, while a larger one adds rows with a null key.
const std::array<Field<DriveRecord>, 25> kDriveFields = { {
    { "Name", &DriveRecord::name },
    { "Features", &DriveRecord::features },
    { "Events", &DriveRecord::events },
    { "Info", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            // Keys missing inside "Info" keep their defaults one by one, just as they do when the
            // whole dictionary is absent.
            if (plist_t info = reader.node(key, PLIST_DICT))
                readFields(DictReader(info, reader.place() + ", \"Info\""), drive, kInfoFields);
        },
        [](const DriveRecord& drive) { return dictionaryOf(drive, kInfoFields); } } },
    { "DiskNumber", &DriveRecord::diskNumber },
    // Left out, a drive with a name has one volume of that name.
    { "Volumes", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            // This comes before the read, which finds no key in this case and leaves the copied
            // name in place. With neither key present, the volumes of makeDrive stay.
            if (!reader.has(key) && reader.has("Name"))
                drive.volumes = { drive.name };
            reader.read(key, drive.volumes);
            // The check also covers a name copied from "Name". A drive called "A/B" is thus a
            // fault when "Volumes" is left out, but not when "Volumes" lists usable names.
            for (const std::string& volume : drive.volumes) {
                if (!isFolderName(volume))
                    throw ScenarioError(reader.place() + ": volume name \"" + volume + "\" cannot name a folder");
            }
        },
        [](const DriveRecord& drive) { return plistOf(drive.volumes); } } },
    { "Size", &DriveRecord::size },
    { "Capabilities", &DriveRecord::capabilities },
    { "ButtonEnabled", &DriveRecord::buttonEnabled },
    { "Users", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            // Without this early return, the clear below would drop the default users of a drive
            // whose dictionary does not mention them.
            if (!reader.has(key))
                return;
            drive.users.clear();
            std::set<int> ids;
            std::set<std::string> logins;
            readDictionaries(reader, key, "user", [&](const DictReader& userReader) {
                DriveUser user;
                readFields(userReader, user, kUserFields);
                // insert reports false in second for an id already in the set. Ids start at 1
                // because the security commands use "0" for the acting user of a drive that has no
                // users yet.
                if (user.id <= 0 || !ids.insert(user.id).second)
                    throw ScenarioError(userReader.place() + ": \"Id\" must be a positive number used once");
                if (user.login.empty() || !logins.insert(user.login).second)
                    throw ScenarioError(userReader.place() + ": \"Login\" must be a name used once");
                if (user.password.empty())
                    throw ScenarioError(userReader.place() + ": \"Password\" must not be empty");
                drive.users.push_back(user);
            });
            // This waits for the whole list, as the administrator may be its last entry. An empty
            // list passes; a list without an administrator would leave nobody able to add or
            // remove users.
            if (!drive.users.empty() && drive.countAdministrators() == 0)
                throw ScenarioError(reader.place() + ": a drive with users needs an administrator");
        },
        [](const DriveRecord& drive) { return dictionariesOf(drive.users, kUserFields); } } },
    { "Locked", &DriveRecord::locked },
    { "BuzzerSupported", &DriveRecord::buzzerSupported },
    { "BuzzerOn", &DriveRecord::buzzerOn },
    { "CanConfigureRAID", &DriveRecord::canConfigureRAID },
    { "HDDSlotsCount", &DriveRecord::hddSlotsCount },
    { "UsedHDDSlots", &DriveRecord::usedHDDSlots },
    { "RAIDVolumes", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            // As with "Users", an absent key keeps the default volumes and an empty array removes
            // them.
            if (!reader.has(key))
                return;
            drive.raids.clear();
            readDictionaries(reader, key, "RAID volume", [&](const DictReader& raidReader) {
                RaidVolume raid;
                readFields(raidReader, raid, kRaidFields);
                drive.raids.push_back(raid);
            });
        },
        [](const DriveRecord& drive) { return dictionariesOf(drive.raids, kRaidFields); } } },
    { "AlertsEnabled", &DriveRecord::alertsEnabled },
    { "AlertKinds", &DriveRecord::alertKinds },
    { "ActiveAlerts", &DriveRecord::activeAlerts },
    { "Emails", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            std::vector<std::string> emails;
            reader.read(key, emails);
            // This must come before the copy, which overwrites slots in place and would run past
            // the end of a longer list. Two addresses replace slots 0 and 1 and leave the
            // remaining slots at their defaults.
            if (emails.size() > drive.emails.size())
                throw ScenarioError(reader.place() + ": \"Emails\" holds at most 5 addresses");
            std::copy(emails.begin(), emails.end(), drive.emails.begin());
        },
        [](const DriveRecord& drive) { return plistOf(std::vector<std::string>(drive.emails.begin(), drive.emails.end())); } } },
    { "MailSubject", &DriveRecord::mailSubject },
    { "MailNotifications", Custom<DriveRecord> {
        [](const DictReader& reader, const char* key, DriveRecord& drive) {
            if (plist_t switches = reader.node(key, PLIST_DICT)) {
                const DictReader switchReader(switches, reader.place() + ", \"MailNotifications\"");
                // Goes through the known ids, not the dictionary's keys, so a key with another
                // name is ignored. Indexing the map adds an entry that is off for an id the record
                // lacks, even if the file does not set it.
                for (const char* id : kMailNotificationIds)
                    switchReader.read(id, drive.mailNotifications[id]);
            }
        },
        [](const DriveRecord& drive) {
            PlistPtr switches = platform::plistNewDictionary();
            for (const auto& [id, on] : drive.mailNotifications)
                platform::plistDictSet(switches.get(), id, plistOf(on));
            return switches;
        } } },
    { "LEDSupported", &DriveRecord::ledSupported },
    { "LEDOn", &DriveRecord::ledOn },
} };

DriveRecord readDrive(plist_t dict, const std::string& place, int diskNumberDefault)
{
    if (plist_get_node_type(dict) != PLIST_DICT)
        throw ScenarioError(place + ": must be a dictionary");
    // A throwaway record: only its id and family are used, because the defaults cannot be built
    // before both are known and checked.
    DriveRecord identity;
    readFields(DictReader(dict, place), identity, kIdentityFields);

    DriveRecord drive = makeDrive(identity.family, identity.deviceId, diskNumberDefault);
    // From here on messages carry the device id as well, which could not be done before it was
    // validated.
    const DictReader reader(dict, place + " (" + drive.deviceId + ")");
    readFields(reader, drive, kDriveFields);
    // Depends on two keys, so it can run only after the whole table. Unlocking takes the password
    // of a user, so a locked drive without users could not be opened again.
    if (drive.locked && drive.users.empty())
        throw ScenarioError(reader.place() + ": only a drive with users can be locked");
    return drive;
}

// Writes all keys, even those that equal a default, so the text does not depend on what makeDrive
// supplies when it is read again.
PlistPtr writeDrive(const DriveRecord& drive)
{
    PlistPtr dict = dictionaryOf(drive, kIdentityFields);
    writeFields(dict.get(), drive, kDriveFields);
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
    // Owns the whole tree. The array and dictionaries handed on below are borrowed from it, so it
    // has to live until the last drive is read.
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
        // Drives are collected here and moved to the caller only after the last one passes, so a
        // fault in drive 3 does not deliver drives 1 and 2.
        std::vector<DriveRecord> loaded;
        std::set<std::string> ids;
        for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
            // The index counts from 0, so the first drive gets disk number 2 by default and the
            // third gets 4.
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
    PlistPtr root = platform::plistNewDictionary();
    PlistPtr array = platform::plistNewArray();
    for (const DriveRecord& drive : drives)
        platform::plistArrayAppend(array.get(), writeDrive(drive));
    // The move hands the filled array over to root, so it must not be used afterwards.
    platform::plistDictSet(root.get(), "Drives", std::move(array));
    const std::string text = platform::plistXml(root.get());

    if (!platform::writeFileAtomically(path, text, 0644)) {
        error = "cannot write the scenario file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string ScenarioFile::driveToXml(const DriveRecord& drive)
{
    // The temporary dictionary lives until the end of this full expression, long enough for
    // plistXml to read it through the raw pointer.
    return platform::plistXml(writeDrive(drive).get());
}

// Sees one drive only, so it cannot tell whether the device id is already in use elsewhere; load
// makes that comparison for a file. A root that is not a dictionary is caught by readDrive.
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
