/*
 * Answers the buzzer commands from the drive's record; buzzerCommands() ties them to the
 * Usb3ComboButton family.
 */
#include "BuzzerCommands.h"

#include "ArgumentText.h"

namespace service {

namespace {

void buzzerSupported(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.buzzerSupported ? "0" : "1" };
}

// Arguments: "1" (on) or "0" (off), the request token, which the reply echoes.
void setBuzzerStatus(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    bool on = false;
    // A malformed switch is refused first, without echoing the token, even on a drive that has no
    // buzzer.
    if (!parseOneOrZero(arguments[0], on)) {
        result.wrongParams = true;
        return;
    }
    if (!drive.buzzerSupported) {
        // The token goes back with this refusal as well as with success, so the client can pair
        // either answer with its request.
        result.reply = { "1", arguments[1] };
        return;
    }
    drive.buzzerOn = on;
    result.reply = { "0", arguments[1] };
}

}  // namespace

std::vector<DriveCommand> buzzerCommands()
{
    const FamilyMask buzzer = familyBit(DriveFamily::Usb3ComboButton);
    return {
        { "Command_BuzzerSupported", "Command_BuzzerSupported_Result", buzzer, 0, 0, ResultSense::ZeroIsSuccess, buzzerSupported },
        { "Command_SetBuzzerStatus", "Command_SetBuzzerStatus_Result", buzzer, 2, 0, ResultSense::ZeroIsSuccess, setBuzzerStatus },
    };
}

}  // namespace service
