/*
 * Runs a Kaltor Copiola script by name: the product's scripts are requested first, then the option
 * is looked up on the same manager object.
 */
#include "ActionKaltorCopiola.h"

#include "KaltorManager.h"
#include "PartnerActionSupport.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ZervaApplications.h"

ActionKaltorCopiola::ActionKaltorCopiola()
    : ActionEA(kIdentifier, zerva::kCopiolaBundleIdentifier, "Kaltor Copiola")
{
}

void ActionKaltorCopiola::execute(const std::vector<std::string>& vector)
{
    ZVTrace("ActionKaltorCopiola: execute()");
    if (vector.size() < 3)
        return;
    KaltorManager manager;
    manager.scriptsArrayWithBundleID(bundleIdentifier(), ManagerBundleOfRunningProgram());
    // An empty identifier is not passed on here, unlike in the Savrano Pro action, where it opens
    // the product.
    if (const auto identifier = manager.scriptURLfromScriptName(vector[2]))
        manager.runScript(identifier);
}

void ActionKaltorCopiola::arguments()
{
    PrintKaltorScriptNames(bundleIdentifier(), ManagerBundleOfRunningProgram());
}
