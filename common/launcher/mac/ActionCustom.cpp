#include "ActionCustom.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVTrace.h"

ActionCustom::ActionCustom()
    : ActionEA(kIdentifier, std::string(), "Custom Action")
{
}

void ActionCustom::execute(const std::vector<std::string>& vector)
{
    ZVTrace("ActionCustom: execute()");
    if (vector.size() < 3)
        return;
    // Running the user's command line is this action's purpose. Its output is not used: the
    // shell writes it to /dev/null, so the wait ends when the shell ends, even when the line
    // leaves a program running (an opened application keeps no pipe of ours).
    int status = 0;
    ZVRunShortCommand("exec >/dev/null\n" + vector[2], &status, false);
    ZVTrace("%s result : %i", vector[2].c_str(), status);
}
