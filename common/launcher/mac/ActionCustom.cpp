#include "ActionCustom.h"

#include "ZVFoundationUtilities.h"
#include "ZVTrace.h"

ActionCustom::ActionCustom()
    : ActionEA(kIdentifier, std::string(), "Custom Action")
{
}

void ActionCustom::execute(const std::vector<std::string>& vector)
{
    ZVTrace("ActionCustom: execute()");
    if (vector.size() < 3)
        return;
    // Running the user's command line is this action's purpose.
    int status = 0;
    ZVRunShortCommand(vector[2], &status, false);
    ZVTrace("%@ result : %i", vector[2].c_str(), status);
}
