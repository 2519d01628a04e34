#pragma once

#include "DriveRecord.h"

#include <string>
#include <vector>

// A press on a drive's shortcut button, as the device service hands it to the launcher: the
// command "ExecuteForEvent" with the drive's serial number, the event, the encryption state and
// the disk number, written into a command file of the launch folder.
namespace service {

inline constexpr const char* kPressClick = "click";
inline constexpr const char* kPressLong = "long";

// The arguments of "ExecuteForEvent" for a press ("click" or "long") on the drive: serial number,
// "Event_ButtonClicked" or "Event_ButtonClicked_Long", "encrypted" or "notEncrypted", and the disk
// number in decimal (left out when the drive shows no disk). False with a reason in error when the
// press is unknown, the drive does not list that event (no button) or its button is switched off.
bool buttonEventArguments(const DriveRecord& drive, const std::string& press, std::vector<std::string>& arguments,
                          std::string& error);

// Hands the press to the launcher through a new command file. False with a reason in error, and no
// file written, when the press is refused (see buttonEventArguments) or the file cannot be written.
bool pressButton(const DriveRecord& drive, const std::string& press, std::string& error);

}  // namespace service
