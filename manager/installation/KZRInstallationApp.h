#pragma once

#include "AdministratorRights.h"
#include "installer/KZRInstallation.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The manager's side of KZRInstallation: the installation check at start-up, the installation
// and the removal, with the per-component methods registered by name in the shared installer
// ("check_<id>", "install_<id>", "uninstall_<id>", "check_erase_<id>"). Every fixed path is read
// under the system root; system tools (kextstat, kextload, kextunload, launchctl, pkexec) are run
// from their places under it. Log lines go through ZVLog. The methods in the shared installer
// act on the instance that last registered them: each of the three entry points below registers
// its own first, so an instance never runs another's (or a destroyed one's). Main thread only.
class KZRInstallationApp {
public:
    // Answers of "check_%@" and _check_drivestead.
    static constexpr int kNewerVersion = -1;

    // bundlePath: this manager's bundle (payload, versions, the other copy's test).
    explicit KZRInstallationApp(std::string bundlePath,
        AdministratorRights::Mode rightsMode = AdministratorRights::Mode::DirectWhenRoot);

    // True when every component is in place and running; sets *newerVersion when a newer copy of
    // the manager or a newer component is installed, *updaterRunning when the firmware updater
    // or downgrader runs (then clears it otherwise). Either pointer may be null.
    bool isCorrectlyInstalled(bool* newerVersion, bool* updaterRunning);

    // 1: this copy may run; 0: another installed copy is older; -1: it is newer.
    int checkDrivestead() const;
    // True while a process of this system root runs from the maker's updater (downgrader).
    bool isZFURunning() const;
    bool isZFDRunning() const;

    // Installs every component with one use of the administrator right; true when every step
    // succeeded. performUninstallation answers the tool's "uninstall" result.
    bool performInstallation();
    bool performUninstallation();

    // The installer tool of the payload run as root with word; true when it printed exactly "1".
    bool launchInstaller(const std::string& word);
    // True when kextstat lists the bundle identifier of the extension with that component id.
    bool kextIsLoaded(const std::string& id) const;

    // The service poll after loading it: tries and pause (10 x 1 s unless a test sets it).
    void setServicePoll(int tries, std::chrono::milliseconds pause);

    static std::vector<std::string> componentPaths();

private:
    void registerComponentMethods();
    void registerKextMethods(const std::string& id);
    bool checkServicePlist() const;
    bool checkLauncherAgentPlist() const;
    bool installServicePlist();
    bool installLauncherAgentPlist();
    bool uninstallLauncherAgentPlist();
    int checkKext(const std::string& id) const;
    bool installKext(const std::string& id);
    bool uninstallKext(const std::string& id);
    bool commandLineOfThisRootContains(const std::string& marker) const;

    std::string mBundlePath;
    AdministratorRights mRights;
    int mServicePollTries = 10;
    std::chrono::milliseconds mServicePollPause { 1000 };
};
