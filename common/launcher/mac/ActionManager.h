#pragma once

#include "ActionEA.h"

#include <memory>
#include <string>
#include <vector>

// The launcher's command dispatcher: the seven commands, the action registry and the
// resolution of button events through the event-action store. Every operation takes the
// command vector (the program's arguments after its path; element 0 is the command word) and
// answers by printing lines; see the command table in ActionManager.cpp.
class ActionManager {
public:
    using CommandVector = std::vector<std::string>;

    // Fills the action registry (installed actions, custom action last) and the command table.
    static void initList();

    // A new action for identifier (compared byte for byte), or null for any other text.
    static std::unique_ptr<ActionEA> createAction(const std::string& identifier);

    // Runs the command named by element 0; an unknown or missing command word does nothing.
    static void executeCommand(const CommandVector& vector);

    static void listActions(const CommandVector& vector);
    static void getActionOptions(const CommandVector& vector);
    static void getActionDetails(const CommandVector& vector);
    // "*FAILED*" for an unknown action; otherwise "*OK*", then describe's lines when installed.
    static void describeAction(const CommandVector& vector, void (ActionEA::*describe)());
    static void printEventAction(const CommandVector& vector);
    static void setEventAction(const CommandVector& vector);
    static void executeAction(const CommandVector& vector);
    static void executeActionForEvent(const CommandVector& vector);

    // Appends the stored action id and option of the device's event to out (two strings, either
    // may be empty). A device the store does not know yet first gets this event's defaults.
    static void getEventAction(const std::string& deviceId, const std::string& event,
        const std::string& encryptionState, std::vector<std::string>& out);

    static const std::vector<std::string>& actionsList() { return sActionsList; }
    static const std::vector<std::string>& commandsList() { return sCommandsList; }

private:
    static std::vector<std::string> sActionsList;
    static std::vector<std::string> sCommandsList;
};

// The command vector of a process: argv[1] to argv[argc - 1], as the caller gave them.
std::vector<std::string> ConvertAllArgumentsInString(int argc, const char* const* argv);
