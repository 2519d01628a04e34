/*
 * Runs a Kaltor Savrano Pro script by name, or opens the product when no script matches, after
 * requesting the product's scripts on the same manager object.
 */
#include "ActionKaltorSavranoPro.h"

#include "KaltorManager.h"
#include "PartnerActionSupport.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ApplicationBundles.h"
#include "platform/ZervaApplications.h"

ActionKaltorSavranoPro::ActionKaltorSavranoPro()
    : ActionEA(kIdentifier, zerva::kSavranoBundleIdentifier, "Kaltor Savrano Pro")
{
}

void ActionKaltorSavranoPro::execute(const std::vector<std::string>& vector)
{
    ZVTrace("ActionKaltorSavranoPro: execute()");
    // Two elements are enough because the option is not required: ("Execute", identifier) leaves
    // the script identifier empty, and runScript() is still called.
    if (vector.size() < 2)
        return;
    KaltorManager manager;
    manager.scriptsArrayWithBundleID(bundleIdentifier(), applicationPath(zerva::kManagerBundleIdentifier));
    std::optional<std::string> identifier;
    if (vector.size() >= 3)
        identifier = manager.scriptURLfromScriptName(vector[2]);
    manager.runScript(identifier);
}

void ActionKaltorSavranoPro::arguments()
{
    PrintKaltorScriptNames(bundleIdentifier(), ManagerBundleOfRunningProgram());
}
