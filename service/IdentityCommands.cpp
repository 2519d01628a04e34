/*
 * Answers questions about a drive's identity and changes its name and its button state. Each
 * handler works on the record and fills the reply, and identityCommands() binds it to a command
 * name and an argument count. The handlers do not check how many arguments came, so those that
 * read arguments[0] depend on the count of 1 in their table entry.
 */
#include "IdentityCommands.h"

#include "ArgumentText.h"

namespace service {

namespace {

void getName(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.name };
}

// Fusion and plain Usb3 drives keep their name; they still take the command, and answer it with
// "0".
bool nameIsEditable(DriveFamily family)
{
    return family != DriveFamily::Fusion && family != DriveFamily::Usb3;
}

void setName(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    const std::string& name = arguments[0];
    // A refused name is a failure result, not wrongParams: the reply is "0", the record stays as
    // it is and no broadcast goes out.
    if (!nameIsEditable(drive.family) || !isValidShortText(name)) {
        result.reply = { "0" };
        return;
    }
    drive.name = name;
    result.reply = { "1" };
    result.broadcasts = { Broadcast::DeviceNameChanged };
}

void getFeatures(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = drive.features;
}

void getEvents(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = drive.events;
}

void getInfo(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // The reply is read by position, with firmware as element 3 and vendor as element 4, so the
    // order must not change.
    result.reply = { drive.serial, drive.connection, drive.model, drive.firmware, drive.vendor, drive.devicePath };
}

void getButtonState(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.buttonEnabled ? "yes" : "no" };
}

void setButtonState(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // Parses straight into the record, so the reply below shows the state now stored: "no" turns
    // the button off and answers "no".
    if (!parseYesNo(arguments[0], drive.buttonEnabled)) {
        result.wrongParams = true;
        return;
    }
    result.reply = { drive.buttonEnabled ? "yes" : "no" };
}

void getDiskNumber(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // "0" stands for no disk, so a negative number such as -1 also goes out as "0".
    result.reply = { std::to_string(drive.diskNumber > 0 ? drive.diskNumber : 0) };
}

void getSize(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { std::to_string(drive.size) };
}

void getCapabilities(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = drive.capabilities;
}

}  // namespace

std::vector<DriveCommand> identityCommands()
{
    // Only the name change replies with a result code; setting the button answers with the state
    // itself, so its sense is None.
    return {
        { "Command_GetDeviceName", "Command_GetDeviceName_Result", kAllFamilies, 0, 0, ResultSense::None, getName },
        { "Command_SetDeviceName", "Command_SetDeviceName_Result", kAllFamilies, 1, 0, ResultSense::NonzeroIsSuccess, setName },
        { "Command_GetDeviceFeatures", "Command_GetDeviceFeatures_Result", kAllFamilies, 0, 0, ResultSense::None, getFeatures },
        { "Command_GetDeviceEvents", "Command_GetDeviceEvents_Result", kAllFamilies, 0, 0, ResultSense::None, getEvents },
        { "Command_GetDeviceInfo", "Command_GetDeviceInfo_Result", kAllFamilies, 0, 0, ResultSense::None, getInfo },
        { "Command_GetDeviceButtonState", "Command_GetDeviceButtonState_Result", kAllFamilies, 0, 0, ResultSense::None, getButtonState },
        { "Command_SetDeviceButtonState", "Command_SetDeviceButtonState_Result", kAllFamilies, 1, 0, ResultSense::None, setButtonState },
        { "Command_GetDiskNumber", "Command_GetDiskNumber_Result", kAllFamilies, 0, 0, ResultSense::None, getDiskNumber },
        { "Command_GetDeviceSize", "Command_GetDeviceSize_Result", kAllFamilies, 0, 0, ResultSense::None, getSize },
        { "Command_GetCapabilities", "Command_GetCapabilities_Result", kAllFamilies, 0, 0, ResultSense::None, getCapabilities },
    };
}

}  // namespace service
