/*
 * Finds the manager's bundle by comparing the main bundle's identifier, and prints script names
 * from a KaltorManager that lives for one call.
 */
#include "PartnerActionSupport.h"

#include "KaltorManager.h"
#include "LauncherOutput.h"
#include "platform/ApplicationBundles.h"
#include "platform/ZervaApplications.h"

std::optional<std::string> ManagerBundleOfRunningProgram()
{
    auto bundle = platform::mainBundlePath();
    if (!bundle || platform::bundleIdentifier(*bundle) != zerva::kManagerBundleIdentifier)
        return std::nullopt;
    return bundle;
}

void PrintKaltorScriptNames(const std::string& productBundleId, const std::optional<std::string>& managerBundle)
{
    KaltorManager manager;
    // The list is held by reference, so manager has to stay alive until the loop ends.
    const auto& scripts = manager.scriptsArrayWithBundleID(productBundleId, managerBundle);
    if (!scripts)
        return;
    for (const KaltorScriptEntry& entry : *scripts) {
        if (entry.name)
            LauncherPrintLine(*entry.name);
    }
}
