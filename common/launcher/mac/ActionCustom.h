#pragma once

#include "ActionEA.h"

// The user's own action: its option is a shell command line (as a rule "open" and a quoted
// path, composed by the manager) that the shell runs.
class ActionCustom : public ActionEA {
public:
    static constexpr const char* kIdentifier = "com.Zerva.EventsActions.CustomAction";

    ActionCustom();

    // Runs the option through the shell and waits for it; nothing without an option.
    void execute(const std::vector<std::string>& vector) override;
};
