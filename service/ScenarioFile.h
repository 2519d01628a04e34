#pragma once

#include "DriveRecord.h"

#include <string>
#include <vector>

// Scenario files: the simulated drives of one service run, as a property list (XML or binary).
//
// The root is a dictionary whose "Drives" array holds one dictionary per drive; service/README.md
// lists the keys. "DeviceId" and "Type" are required; every other key left out takes the value
// that makeDrive gives a drive of that family ("DiskNumber" defaults to the drive's position
// plus 2). Every value is checked: a key of the wrong type, a duplicate device id or user id, or
// a name the service reserves for its own objects rejects the whole file.
namespace service {

class ScenarioFile {
public:
    // Reads the drives of the file at path. False, with a message naming the file and the fault
    // in error, when the file is missing, unreadable, not a property list or not a valid scenario.
    static bool load(const std::string& path, std::vector<DriveRecord>& drives, std::string& error);

    // Writes the drives to path as an XML property list (temporary file, then rename). False with
    // a message in error when the file cannot be written.
    static bool save(const std::string& path, const std::vector<DriveRecord>& drives, std::string& error);

    // One drive as the XML text of its dictionary ("Control_AttachDrive" carries this text).
    static std::string driveToXml(const DriveRecord& drive);

    // One drive from the XML (or binary) text of its dictionary. diskNumberDefault is used when
    // the dictionary has no "DiskNumber". False with a message in error when the text is invalid.
    static bool driveFromText(const std::string& text, int diskNumberDefault, DriveRecord& drive, std::string& error);
};

// True when a device id may be used: not empty and not one of the service's own object names.
bool isValidDeviceId(const std::string& deviceId);

}  // namespace service
