#include "ButtonPress.h"

#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"

#include <algorithm>

namespace service {

namespace {

constexpr const char* kExecuteForEvent = "ExecuteForEvent";
constexpr const char* kClickEvent = "Event_ButtonClicked";
constexpr const char* kLongClickEvent = "Event_ButtonClicked_Long";

}  // namespace

bool buttonEventArguments(const DriveRecord& drive, const std::string& press, std::vector<std::string>& arguments,
                          std::string& error)
{
    std::string event;
    if (press == kPressClick)
        event = kClickEvent;
    else if (press == kPressLong)
        event = kLongClickEvent;
    else {
        error = "the press is \"click\" or \"long\"";
        return false;
    }
    if (std::find(drive.events.begin(), drive.events.end(), event) == drive.events.end()) {
        error = "the drive has no " + event;
        return false;
    }
    if (!drive.buttonEnabled) {
        error = "the drive's button is switched off";
        return false;
    }
    arguments = { drive.serial, event, drive.securityEnabled() ? "encrypted" : "notEncrypted" };
    // Without a disk there is no number to give: "0" would name another disk.
    if (drive.diskNumber > 0)
        arguments.push_back(std::to_string(drive.diskNumber));
    return true;
}

bool pressButton(const DriveRecord& drive, const std::string& press, std::string& error)
{
    std::vector<std::string> arguments;
    if (!buttonEventArguments(drive, press, arguments, error))
        return false;
    // Written through the command-file road directly (not SendButtonEventToLauncher) so that a
    // file that cannot be written is reported rather than lost unseen.
    if (!writeLauncherCommandFile(composeLauncherCommandLine(kExecuteForEvent, arguments))) {
        error = "the command file could not be written in " + launchFolderPath();
        return false;
    }
    return true;
}

}  // namespace service
