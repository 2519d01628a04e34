/*
 * Maps a command name to the matching field, wrapping single values in a one-element list.
 */
#include "FakeDrive.h"

std::optional<QStringList> FakeDrive::answerTo(const std::string& command) const
{
    if (command == "Command_GetDeviceName")
        return QStringList { name };
    if (command == "Command_GetDeviceFeatures")
        return features;
    if (command == "Command_GetDeviceButtonState")
        return QStringList { buttonState };
    if (command == "Command_GetDiskNumber")
        return QStringList { diskNumber };
    if (command == "Command_GetDeviceEvents")
        return events;
    if (command == "Command_GetDeviceInfo")
        return info;
    return std::nullopt;
}

InProcessService::Responder FakeDrive::responder() const
{
    // The lambda keeps its own copy, so the responder may outlive this object, and later changes
    // to the fields don't reach its answers.
    const FakeDrive drive = *this;
    return [drive](const InProcessService::Received& request) { return drive.answerTo(request.command); };
}
