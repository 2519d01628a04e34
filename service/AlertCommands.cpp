/*
 * Answers the alert, mail and LED commands by reading or changing one DriveRecord. alertCommands()
 * supplies the table that ties each command name to its handler; a handler only fills the
 * CommandResult and sends nothing itself. Handlers index their arguments without checking the
 * count, and the first number in each row equals how many the handler reads. A refused command
 * leaves the drive's settings as they were and is marked either by wrongParams or by a reply of
 * "1", depending on the command.
 */
#include "AlertCommands.h"

#include "ArgumentText.h"
#include "platform/StrictInteger.h"
#include "platform/Utf8Text.h"

#include <algorithm>

namespace service {

namespace {

// Longest e-mail address or subject a drive keeps, in bytes.
constexpr size_t kMaximumMailText = 254;

// The limit counts bytes, not characters: 127 two-byte letters fill 254 exactly and one more is
// refused.
bool isValidMailText(const std::string& text)
{
    // Where char is signed, bytes of multi-byte characters are negative, so without the cast they
    // would count as control characters.
    return text.size() <= kMaximumMailText && platform::isUTF8Text(text)
        && std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void getAlertState(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.alertsEnabled ? "yes" : "no" };
}

void setAlertState(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    bool on = false;
    if (!parseYesNo(arguments[0], on)) {
        result.wrongParams = true;
        return;
    }
    // Only a real change is broadcast; setting the present state again is still answered, but
    // clients get no SendAlert.
    if (on != drive.alertsEnabled) {
        drive.alertsEnabled = on;
        result.broadcasts = { Broadcast::SendAlert };
    }
    result.reply = { on ? "yes" : "no" };
}

void getAlertList(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // The leading "0" is the result code, not a kind: alert kinds 3 and 5 give ["0", "3", "5"].
    result.reply = { "0" };
    for (int kind : drive.alertKinds)
        result.reply.push_back(std::to_string(kind));
}

// ["0", number of raised alerts, raised kind, ...]
void getAlertStatus(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { "0", std::to_string(drive.activeAlerts.size()) };
    for (int kind : drive.activeAlerts)
        result.reply.push_back(std::to_string(kind));
}

// Reads a slot number that is a valid index into drive.emails. With three addresses "2" is
// accepted, while "3", "-1" and "x" are refused and slot keeps its value.
bool slotOf(const DriveRecord& drive, const std::string& text, size_t& slot)
{
    const auto value = platform::parseStrictInteger<int>(text);
    if (!value || *value < 0 || static_cast<size_t>(*value) >= drive.emails.size())
        return false;
    slot = static_cast<size_t>(*value);
    return true;
}

void getEmailAddress(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    size_t slot = 0;
    if (!slotOf(drive, arguments[0], slot)) {
        result.wrongParams = true;
        return;
    }
    // The slot is written back from the parsed number, so the client can match the address to its
    // request.
    result.reply = { std::to_string(slot), drive.emails[slot] };
}

void setEmailAddress(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    size_t slot = 0;
    // Both arguments are checked before anything is stored. A bad slot is answered with "1" here,
    // whereas getEmailAddress reports it as wrong parameters.
    if (!slotOf(drive, arguments[0], slot) || !isValidMailText(arguments[1])) {
        result.reply = { "1" };
        return;
    }
    drive.emails[slot] = arguments[1];
    result.reply = { "0" };
}

void getMailSubject(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.mailSubject };
}

void setMailSubject(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    if (!isValidMailText(arguments[0])) {
        result.reply = { "1" };
        return;
    }
    drive.mailSubject = arguments[0];
    result.reply = { "0" };
}

bool isNotificationId(const std::string& id)
{
    return std::find(kMailNotificationIds.begin(), kMailNotificationIds.end(), id) != kMailNotificationIds.end();
}

void getMailNotification(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // The id is checked before it is used as a key, so mailNotifications is indexed only with ids
    // from kMailNotificationIds.
    if (!isNotificationId(arguments[0])) {
        result.wrongParams = true;
        return;
    }
    result.reply = { arguments[0], drive.mailNotifications[arguments[0]] ? "1" : "0" };
}

void setMailNotification(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    bool on = false;
    if (!isNotificationId(arguments[0]) || !parseOneOrZero(arguments[1], on)) {
        result.reply = { "1" };
        return;
    }
    drive.mailNotifications[arguments[0]] = on;
    result.reply = { "0" };
}

// "0": the drive has a switchable LED; "2": it has none.
void ledSupported(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { drive.ledSupported ? "0" : "2" };
}

void getLedStatus(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // A drive without an LED reports "0" whatever ledOn holds.
    result.reply = { drive.ledSupported && drive.ledOn ? "1" : "0" };
}

void setLedStatus(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    bool on = false;
    // The argument is judged before the drive's ability: "2" gives wrong parameters even on a
    // drive without an LED, while a valid "1" gets the reply "1" there.
    if (!parseOneOrZero(arguments[0], on)) {
        result.wrongParams = true;
        return;
    }
    if (!drive.ledSupported) {
        result.reply = { "1" };
        return;
    }
    drive.ledOn = on;
    result.reply = { "0" };
}

}  // namespace

std::vector<DriveCommand> alertCommands()
{
    const FamilyMask alerts = familyBit(DriveFamily::Enterprise);
    // Rows marked code have a reply that begins with a result code; rows marked none begin with
    // data. The difference matters because getEmailAddress for slot 1 starts its reply with "1"
    // and getLedStatus uses "0" for off, neither of which is a failure or success code.
    const ResultSense code = ResultSense::ZeroIsSuccess;
    const ResultSense none = ResultSense::None;
    return {
        { "Command_GetDeviceAlertState", "Command_GetDeviceAlertState_Result", alerts, 0, 0, none, getAlertState },
        { "Command_SetDeviceAlertState", "Command_SetDeviceAlertState_Result", alerts, 1, 0, none, setAlertState },
        { "Command_GetAlertList", "Command_GetAlertList_Result", alerts, 0, 0, code, getAlertList },
        { "Command_GetAlertStatus", "Command_GetAlertStatus_Result", alerts, 0, 0, code, getAlertStatus },
        { "Command_GetEmailAddress", "Command_GetEmailAddress_Result", alerts, 1, 0, none, getEmailAddress },
        { "Command_SetEmailAddress", "Command_SetEmailAddress_Result", alerts, 2, 0, code, setEmailAddress },
        { "Command_GetMailSubject", "Command_GetMailSubject_Result", alerts, 0, 0, none, getMailSubject },
        { "Command_SetMailSubject", "Command_SetMailSubject_Result", alerts, 1, 0, code, setMailSubject },
        { "Command_GetMailNotification", "Command_GetMailNotification_Result", alerts, 1, 0, none, getMailNotification },
        { "Command_SetMailNotification", "Command_SetMailNotification_Result", alerts, 2, 0, code, setMailNotification },
        { "Command_LEDSupported", "Command_LEDSupported_Result", alerts, 0, 0, code, ledSupported },
        { "Command_GetLEDStatus", "Command_GetLEDStatus_Result", alerts, 0, 0, none, getLedStatus },
        { "Command_SetLEDStatus", "Command_SetLEDStatus_Result", alerts, 1, 0, code, setLedStatus },
    };
}

}  // namespace service
