#pragma once

#include <optional>
#include <string>
#include <vector>

// A shortcut-button action: answers whether it is installed, which options it offers and what
// it shows in the manager (each by printing lines on standard output), and carries itself out.
// An action object lives for one launcher operation.
class ActionEA {
public:
    virtual ~ActionEA();

    // Carries the action out. vector is ("Execute", identifier, option, target...); the option
    // and the target may be absent. Prints nothing and reports nothing.
    virtual void execute(const std::vector<std::string>& vector) = 0;

    // Prints the action's options, one a line; by default its identifier.
    virtual void arguments();

    // True when the action needs no application, or when the application with its bundle
    // identifier is found.
    virtual bool isInstalled();

    // Prints three lines: the display name, the path of the action's application (empty when it
    // needs none), and "true" when that application can simply be opened, "false" otherwise.
    virtual void details();

    // The path of the application with bundleIdentifier. The launcher runs one command and
    // exits, so the application folders are read once per process.
    static std::optional<std::string> applicationPath(const std::string& bundleIdentifier);

    const std::string& identifier() const { return mIdentifier; }
    const std::string& bundleIdentifier() const { return mBundleIdentifier; }
    const std::string& displayName() const { return mDisplayName; }

protected:
    ActionEA(std::string identifier, std::string bundleIdentifier, std::string displayName);

private:
    std::string mIdentifier;
    std::string mBundleIdentifier;
    std::string mDisplayName;
};
