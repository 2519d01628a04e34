#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs system tools with administrator rights.
//
// Already root: the tool runs directly. Otherwise it runs through <system root>/usr/bin/pkexec,
// whose polkit action (auth_admin_keep, carried by the installation payload) lets one password
// prompt serve a whole installation or removal. A tool is only ever run as root when it and every
// folder above it belong to root and nobody else can write them (a sticky folder such as /tmp
// counts as safe above a root-owned item). Blocks until the tool ends. Main thread only.
class AdministratorRights {
public:
    enum class Mode { DirectWhenRoot, AlwaysThroughPkexec };
    explicit AdministratorRights(Mode mode = Mode::DirectWhenRoot) : mMode(mode) {}

    // Starts a use of the right (an installation or a removal). pkexec asks for the password at
    // the first tool run and keeps the answer for the others; a refusal shows as that run failing.
    void obtain() { mHeld = true; }
    void release() { mHeld = false; }
    bool held() const { return mHeld; }

    // The tool's whole standard output; none when the right is not held, the tool is not safe to
    // run as root, it could not be started, or pkexec refused (its exit codes 126 and 127).
    std::optional<std::string> execute(const std::string& tool, const std::vector<std::string>& arguments) const;

    // True when path and every folder above it belong to root and are writable by root alone
    // (a sticky folder excepted); a link on the way is followed for the folders, not for path.
    static bool isProtectedFromUsers(const std::string& path);

private:
    bool throughPkexec() const;
    std::optional<std::string> run(const std::string& tool, const std::vector<std::string>& arguments) const;

    Mode mMode;
    bool mHeld = false;
};
