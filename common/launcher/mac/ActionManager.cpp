/*
 * Turns one command vector into a printed reply or a running action. executeCommand() picks the
 * handler by the first word, and the handlers check the vector's length before they read further
 * elements. Actions are made afresh by createAction(), whose null result stands for an unknown
 * identifier. Button events take one more step: getEventAction() reads the device's assignment
 * from the store, after writing defaults for a device the store does not know, and
 * executeActionForEvent() turns it into an Execute vector for executeAction().
 */
#include "ActionManager.h"

#include "ActionCustom.h"
#include "ActionKaltorCopiola.h"
#include "ActionKaltorSavranoPro.h"
#include "ActionZervaBackup.h"
#include "ActionZervaDrivestead.h"
#include "LauncherOutput.h"
#include "ZVMacUtilities/ZVPreferenceHelpers.h"

// Commands and their replies:
//
//   GetActionsList                                 one line per installed action, custom action last
//   GetActionOptions  <action>                     *FAILED* | *OK* [option lines when installed]
//   GetActionDetails  <action>                     *FAILED* | *OK* [name, path, true|false when installed]
//   GetEventAction    <device> <event> <state>     *FAILED* | *OK*, action id, option
//   SetEventAction    <device> <event> <action> <option>   *OK* | *FAILED*
//   Execute           <action> <option> [target]   nothing
//   ExecuteForEvent   <device> <event> <state> [disk number]   nothing

std::vector<std::string> ActionManager::sActionsList;
std::vector<std::string> ActionManager::sCommandsList;

namespace {

constexpr const char* kOK = "*OK*";
constexpr const char* kFailed = "*FAILED*";
constexpr const char* kClick = "Event_ButtonClicked";
constexpr const char* kLongClick = "Event_ButtonClicked_Long";
constexpr const char* kActionKey = "action";
constexpr const char* kOptionsKey = "options";

// Options whose target is the drive itself.
bool optionTargetsDevice(const std::string& option)
{
    // MountUnmount is not in this table because its target is a disk number, which
    // executeActionForEvent() takes from the command.
    static const char* const kDeviceOptions[] = { "LockUnlock", "ShowInfo", "ShowShortcuts", "ShowEcoManagement",
        "ShowAlerts", "ShowEmails", "ShowEncryption" };
    for (const char* candidate : kDeviceOptions) {
        if (option == candidate)
            return true;
    }
    return false;
}

// Takes ownership, so the action exists only for this question; null counts as not installed.
bool isInstalled(std::unique_ptr<ActionEA> action)
{
    return action && action->isInstalled();
}

// Both keys of one event; false when either could not be written.
bool storeAssignment(const std::string& device, const std::string& event, const std::string& action, const std::string& option)
{
    // Both writes are made before their results are joined; with && between the calls, a failed
    // first write would skip the second.
    const bool actionStored = SetKey(device, event, kActionKey, action);
    const bool optionStored = SetKey(device, event, kOptionsKey, option);
    return actionStored && optionStored;
}

}  // namespace

std::vector<std::string> ConvertAllArgumentsInString(int argc, const char* const* argv)
{
    // Index 0, the program's path, is skipped, so the command word becomes element 0. A null
    // argument becomes an empty string and keeps the later elements in their places.
    std::vector<std::string> vector;
    for (int index = 1; index < argc; ++index)
        vector.emplace_back(argv[index] ? argv[index] : "");
    return vector;
}

void ActionManager::initList()
{
    // Cleared first, so that a repeated call, as from listActions(), rebuilds the list instead of
    // doubling it.
    sActionsList.clear();
    // Added without an installed check, as is the custom action; listActions() asks each entry
    // again before it prints it.
    sActionsList.emplace_back(ActionZervaDrivestead::kIdentifier);
    for (const char* identifier : { ActionZervaBackup::kIdentifier, ActionKaltorSavranoPro::kIdentifier, ActionKaltorCopiola::kIdentifier }) {
        if (isInstalled(createAction(identifier)))
            sActionsList.emplace_back(identifier);
    }
    sActionsList.emplace_back(ActionCustom::kIdentifier);
    sCommandsList = { "Execute", "ExecuteForEvent", "GetActionOptions", "GetActionDetails", "GetActionsList",
        "GetEventAction", "SetEventAction" };
}

std::unique_ptr<ActionEA> ActionManager::createAction(const std::string& identifier)
{
    if (identifier == ActionZervaDrivestead::kIdentifier)
        return std::make_unique<ActionZervaDrivestead>();
    if (identifier == ActionZervaBackup::kIdentifier)
        return std::make_unique<ActionZervaBackup>();
    if (identifier == ActionKaltorSavranoPro::kIdentifier)
        return std::make_unique<ActionKaltorSavranoPro>();
    if (identifier == ActionKaltorCopiola::kIdentifier)
        return std::make_unique<ActionKaltorCopiola>();
    if (identifier == ActionCustom::kIdentifier)
        return std::make_unique<ActionCustom>();
    return nullptr;
}

void ActionManager::executeCommand(const CommandVector& vector)
{
    if (vector.empty())
        return;
    const std::string& command = vector[0];
    if (command == "Execute")
        executeAction(vector);
    else if (command == "ExecuteForEvent")
        executeActionForEvent(vector);
    else if (command == "GetActionOptions")
        getActionOptions(vector);
    else if (command == "GetActionDetails")
        getActionDetails(vector);
    else if (command == "GetActionsList")
        listActions(vector);
    else if (command == "GetEventAction")
        printEventAction(vector);
    else if (command == "SetEventAction")
        setEventAction(vector);
}

void ActionManager::listActions(const CommandVector&)
{
    initList();
    for (const std::string& identifier : sActionsList) {
        auto action = createAction(identifier);
        if (action && action->isInstalled())
            LauncherPrintLine(identifier);
    }
}

void ActionManager::getActionOptions(const CommandVector& vector)
{
    // Options and details differ only in the member called at the end. The call through the member
    // pointer is virtual, so an action's own arguments() runs where it has one.
    describeAction(vector, &ActionEA::arguments);
}

void ActionManager::getActionDetails(const CommandVector& vector)
{
    describeAction(vector, &ActionEA::details);
}

void ActionManager::describeAction(const CommandVector& vector, void (ActionEA::*describe)())
{
    // A missing identifier and an unknown one both give null, and so the same reply.
    auto action = vector.size() < 2 ? nullptr : createAction(vector[1]);
    if (!action) {
        LauncherPrintLine(kFailed);
        return;
    }
    LauncherPrintLine(kOK);
    if (action->isInstalled())
        ((*action).*describe)();
}

void ActionManager::getEventAction(const std::string& deviceId, const std::string& event,
    const std::string& encryptionState, std::vector<std::string>& out)
{
    // Defaults are written only while the store does not know the device, so the assignments of a
    // known device, cleared ones included, are not replaced here.
    if (!HasDevice(deviceId)) {
        if (event == kClick) {
            if (ActionKaltorSavranoPro().isInstalled())
                storeAssignment(deviceId, event, ActionKaltorSavranoPro::kIdentifier, std::string());
        } else if (event == kLongClick) {
            if (ActionZervaDrivestead().isInstalled()) {
                SetKey(deviceId, event, kActionKey, ActionZervaDrivestead::kIdentifier);
                // With the state "encrypted" a long click gets LockUnlock; with any other state
                // only the action is written, and the options key is left alone.
                if (encryptionState == "encrypted")
                    SetKey(deviceId, event, kOptionsKey, "LockUnlock");
            }
        }
    }
    // Read back from the store even after defaults were written, so the caller gets what the store
    // holds. Exactly two strings are appended on every path, which lets callers index 0 and 1 of a
    // vector that was empty.
    out.push_back(GetKey(deviceId, event, kActionKey));
    out.push_back(GetKey(deviceId, event, kOptionsKey));
}

void ActionManager::printEventAction(const CommandVector& vector)
{
    if (vector.size() < 4) {
        LauncherPrintLine(kFailed);
        return;
    }
    std::vector<std::string> assignment;
    getEventAction(vector[1], vector[2], vector[3], assignment);
    LauncherPrintLine(kOK);
    LauncherPrintLine(assignment[0]);
    LauncherPrintLine(assignment[1]);
}

void ActionManager::setEventAction(const CommandVector& vector)
{
    if (vector.size() < 5) {
        LauncherPrintLine(kFailed);
        return;
    }
    const std::string& device = vector[1];
    const std::string& event = vector[2];
    const std::string& identifier = vector[3];
    const std::string& option = vector[4];
    // A known action is accepted whether or not it is installed. Two empty strings are accepted as
    // well and overwrite the assignment; an empty identifier with an option is refused.
    const bool known = createAction(identifier) != nullptr;
    const bool clearing = identifier.empty() && option.empty();
    if (!known && !clearing) {
        LauncherPrintLine(kFailed);
        return;
    }
    // A store that could not be written is reported, not answered as success.
    LauncherPrintLine(storeAssignment(device, event, identifier, option) ? kOK : kFailed);
}

void ActionManager::executeAction(const CommandVector& vector)
{
    if (vector.size() < 2)
        return;
    auto action = createAction(vector[1]);
    // The whole vector is handed over, so the action finds its option at index 2 and its target at
    // index 3.
    if (action && action->isInstalled())
        action->execute(vector);
}

void ActionManager::executeActionForEvent(const CommandVector& vector)
{
    if (vector.size() < 4)
        return;
    const std::string& device = vector[1];
    const std::string& event = vector[2];
    const std::string& state = vector[3];
    // Must be asked before getEventAction(), which may write defaults for this device. Asked
    // afterwards, a new drive could already count as known, and its first press would run the
    // default action instead of opening the panel.
    const bool known = HasDevice(device);

    std::vector<std::string> assignment;
    getEventAction(device, event, state, assignment);
    CommandVector execute;
    if (known) {
        std::string identifier = assignment[0];
        std::string option = assignment[1];
        // A click without an assigned action falls back to the shortcut panel, and the device is
        // then added below because ShowShortcuts targets it. Any other event keeps its empty
        // identifier, for which createAction() returns null, so nothing runs.
        if (identifier.empty() && (event == kClick || event == kLongClick)) {
            identifier = ActionZervaDrivestead::kIdentifier;
            option = "ShowShortcuts";
        }
        // For example, MountUnmount with disk number "4" gives ("Execute", identifier,
        // "MountUnmount", "4"), and the Drivestead action then works on disk4.
        execute = { "Execute", identifier, option };
        // An empty disk number names no disk: the manager action then runs without a target.
        if (optionTargetsDevice(option))
            execute.push_back(device);
        else if (option == "MountUnmount" && vector.size() >= 5 && !vector[4].empty())
            execute.push_back(vector[4]);
    } else {
        // The first button event of a new drive opens its shortcut panel.
        execute = { "Execute", ActionZervaDrivestead::kIdentifier, "ShowShortcuts", device };
    }
    executeAction(execute);
}
