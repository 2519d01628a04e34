#pragma once

// The test control object of the device service: commands that tests and the demo send over the
// same transport as the clients, to change the simulated world behind the clients' backs.
//
// The object is "Object_TestControl" in the service root "com.zerva.drivestead.service.dispatcherroot";
// it exists only when the service runs with --control. Every command is answered to its reply-to
// address with the command's name followed by "_Result": ["1", ...] when done, ["0", reason] when
// refused (a refused command changes nothing). A command with fewer arguments than listed is refused.
//
// | command                | arguments                                   | effect                                    |
// |------------------------|---------------------------------------------|-------------------------------------------|
// | "Control_AttachDrive"  | the drive's property-list dictionary (XML   | adds the drive (mounting its volumes when |
// |                        | text, the keys of a scenario file's drive)  | unlocked) and sends every client          |
// |                        |                                             | "Notification_DeviceAppeared" [id, type]; |
// |                        |                                             | answer ["1", device id]                   |
// | "Control_DetachDrive"  | device id                                   | unmounts its volumes, removes the drive,  |
// |                        |                                             | sends "Notification_DeviceDisappeared"    |
// | "Control_ListDrives"   | none                                        | answer ["1", device id, ...]              |
// | "Control_SetValue"     | device id, key, values (below)              | changes the value and sends the broadcast |
// |                        |                                             | a real change would send                  |
// | "Control_InjectFault"  | device id, kind, command, count, value      | the drive's next count commands named     |
// |                        |                                             | command ("" = any) suffer the fault       |
// | "Control_ClearFaults"  | device id                                   | forgets the drive's pending faults        |
// | "Control_PressButton"  | device id, "click" or "long"                | hands the launcher "ExecuteForEvent"      |
// |                        |                                             | [serial, "Event_ButtonClicked" or         |
// |                        |                                             | "Event_ButtonClicked_Long", "encrypted"   |
// |                        |                                             | or "notEncrypted", disk number] in a      |
// |                        |                                             | command file of the launch folder (disk   |
// |                        |                                             | number left out for a drive without disk);|
// |                        |                                             | refused when the drive does not list the  |
// |                        |                                             | event, its button is switched off, or the |
// |                        |                                             | file cannot be written                    |
//
// Keys of "Control_SetValue":
// | key              | values                          | broadcast                          |
// |------------------|---------------------------------|------------------------------------|
// | "Name"           | the new name                    | "Notification_DeviceNameChanged"   |
// | "Locked"         | "1" or "0" (drive with users)   | "Notification_LockStatusChanged"; volumes unmounted or mounted |
// | "RemoveUser"     | user id (not the last admin)    | "Notification_UserListChanged"     |
// | "ActiveAlerts"   | raised kinds (0 temperature,    | "Notification_SendAlert"           |
// |                  | 1 fan, 2 RAID), none = no alert |                                    |
// | "RAIDStatus"     | volume position, status         | "Notification_SendAlert"           |
// | "RAIDDiskStatus" | volume position, disk position, | "Notification_SendAlert"           |
// |                  | status                          |                                    |
//
// Fault kinds of "Control_InjectFault" (value in decimal; count 1 or more):
// | kind    | the command                      | its answer                                          |
// |---------|----------------------------------|-----------------------------------------------------|
// | "delay" | carried out after value ms       | sent after value ms                                 |
// | "drop"  | carried out                      | never sent                                          |
// | "error" | not carried out                  | "Error_WrongParams" [device id, command]            |
// | "fail"  | not carried out                  | the command's reply with its failure code ("0" for  |
// |         |                                  | user, lock and name commands, "1" for buzzer, RAID, |
// |         |                                  | alert and LED commands; empty for the others)       |
// | "short" | carried out                      | only its first value elements (value -1: one fewer) |
namespace service {

inline constexpr const char* kControlAttachDrive = "Control_AttachDrive";
inline constexpr const char* kControlDetachDrive = "Control_DetachDrive";
inline constexpr const char* kControlListDrives = "Control_ListDrives";
inline constexpr const char* kControlSetValue = "Control_SetValue";
inline constexpr const char* kControlInjectFault = "Control_InjectFault";
inline constexpr const char* kControlClearFaults = "Control_ClearFaults";
inline constexpr const char* kControlPressButton = "Control_PressButton";

}  // namespace service
