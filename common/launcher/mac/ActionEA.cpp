/*
 * Keeps the names an action is known by and builds the default answers from them; an empty bundle
 * identifier means the action needs no application.
 */
#include "ActionEA.h"

#include "LauncherOutput.h"
#include "platform/ApplicationBundles.h"

ActionEA::ActionEA(std::string identifier, std::string bundleIdentifier, std::string displayName)
    : mIdentifier(std::move(identifier)),
      mBundleIdentifier(std::move(bundleIdentifier)),
      mDisplayName(std::move(displayName))
{
}

ActionEA::~ActionEA() = default;

std::optional<std::string> ActionEA::applicationPath(const std::string& bundleIdentifier)
{
    static const platform::ApplicationCatalog catalog;
    return catalog.find(bundleIdentifier);
}

void ActionEA::arguments()
{
    LauncherPrintLine(mIdentifier);
}

bool ActionEA::isInstalled()
{
    // The empty test comes first, so an action without an application needs no catalog lookup.
    return mBundleIdentifier.empty() || applicationPath(mBundleIdentifier).has_value();
}

void ActionEA::details()
{
    if (mBundleIdentifier.empty()) {
        LauncherPrintLine(mDisplayName);
        LauncherPrintLine("");
        LauncherPrintLine("false");
        return;
    }
    LauncherPrintLine(mDisplayName);
    // An application that is not found prints as an empty line, which keeps the flag on the third
    // line.
    LauncherPrintLine(applicationPath(mBundleIdentifier).value_or(std::string()));
    LauncherPrintLine("true");
}
