#pragma once

#include <optional>
#include <string>

// What the two partner actions share.

// The manager's bundle when the running program lives inside it; the partner actions read their
// options through it.
std::optional<std::string> ManagerBundleOfRunningProgram();

// The names of the scripts that the product's plug-in in managerBundle reports, one a line;
// nothing when the plug-in cannot be loaded. A script without a name prints nothing.
void PrintKaltorScriptNames(const std::string& productBundleId, const std::optional<std::string>& managerBundle);
