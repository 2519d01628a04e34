/*
 * Checks, installs and removes the components by performing named methods, such as "check_" plus a
 * component id, on the shared KZRInstallation, which also supplies the component list. This class
 * registers those methods as closures over itself and then walks the list, skipping names nobody
 * registered. Work that needs root goes through mRights, held for the whole of an installation or
 * removal, while queries and the launcher agent run with the process's own rights. Check answers
 * are 1 for in place, 0 for not in place and negative for a newer version.
 */
#include "KZRInstallationApp.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "installer/KZRBundleVersion.h"
#include "launcher/mac/LauncherClient.h"
#include "platform/ApplicationBundles.h"
#include "platform/FileContent.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

constexpr const char* kKextstatPath = "/usr/sbin/kextstat";
constexpr const char* kKextloadPath = "/sbin/kextload";
constexpr const char* kKextunloadPath = "/sbin/kextunload";
constexpr const char* kInstallerName = "zerva_kz_installer";
// Queries of the system tools answer at once; a hung one never holds the window for good.
constexpr std::chrono::seconds kQueryTimeLimit { 10 };

platform::ToolResult runQuery(const char* fixedToolPath, const std::vector<std::string>& arguments)
{
    return platform::runTool(platform::systemPath(fixedToolPath), arguments, platform::ToolErrors::Inherited, kQueryTimeLimit);
}

// The table's facts of the kernel extension with that component id.
const KZRExtensionFacts& extensionFacts(const std::string& id)
{
    return *KZRInstallation::component(id).extension;
}

std::string componentPath(const std::string& id)
{
    return platform::systemPath(KZRInstallation::component(id).path);
}

bool exists(const std::string& fixedPath)
{
    struct stat status {};
    // lstat does not follow links, so a link whose target is gone still counts as present.
    return lstat(platform::systemPath(fixedPath).c_str(), &status) == 0;
}

const char* notWhenFalse(bool value) { return value ? "" : "NOT "; }

// -1, 0 or 1 for a version against a threshold: newer, older, equal.
int versionAnswer(const std::optional<std::string>& version, const std::string& threshold)
{
    // A version that cannot be read is replaced by the threshold and so answers 1. Against a
    // threshold of 2.1, version 2.0 gives 0 and 2.2 gives kNewerVersion.
    const int order = kzr::compareVersions(version.value_or(threshold), threshold);
    return order < 0 ? 0 : order > 0 ? KZRInstallationApp::kNewerVersion : 1;
}

}  // namespace

KZRInstallationApp::KZRInstallationApp(std::string bundlePath, AdministratorRights::Mode rightsMode)
    : mBundlePath(std::move(bundlePath))
    , mRights(rightsMode)
{
    registerComponentMethods();
}

// Returns the table's fixed paths, without the systemPath step that componentPath adds for actual
// file access.
std::vector<std::string> KZRInstallationApp::componentPaths()
{
    std::vector<std::string> paths;
    for (const KZRComponent& component : KZRInstallation::sharedInstaller().filesList())
        paths.push_back(component.path);
    return paths;
}

void KZRInstallationApp::setServicePoll(int tries, std::chrono::milliseconds pause)
{
    mServicePollTries = tries;
    mServicePollPause = pause;
}

// The registry is shared by the whole process while the closures capture this, so the object that
// registered them has to exist as long as they can be performed. The check, the installation and
// the removal each register again before they use the names.
void KZRInstallationApp::registerComponentMethods()
{
    KZRInstallation& installer = KZRInstallation::sharedInstaller();
    installer.addComponentMethod("check_libjmUsbScsi", [] { return int(exists(KZRInstallation::component("libjmUsbScsi").path)); });
    installer.addComponentMethod("check_service_plist", [this] { return int(checkServicePlist()); });
    installer.addComponentMethod("install_service_plist", [this] { return int(installServicePlist()); });
    installer.addComponentMethod("uninstall_service_plist", [this] {
        // The tool's answer is dropped; whether the service can still be looked up decides.
        launchInstaller("launchctluninstall");
        return int(!checkServicePlist());
    });
    installer.addComponentMethod("check_launcher_agent_plist", [this] { return int(checkLauncherAgentPlist()); });
    installer.addComponentMethod("install_launcher_agent_plist", [this] { return int(installLauncherAgentPlist()); });
    installer.addComponentMethod("uninstall_launcher_agent_plist", [this] { return int(uninstallLauncherAgentPlist()); });
    for (const KZRComponent& component : installer.filesList())
        if (component.extension)
            registerKextMethods(component.id);
}

void KZRInstallationApp::registerKextMethods(const std::string& id)
{
    KZRInstallation& installer = KZRInstallation::sharedInstaller();
    // The id is captured by value because the caller's string is gone by the time the method runs.
    // checkKext's answer is passed on as an int so that a newer version stays negative.
    installer.addComponentMethod("check_" + id, [=, this] { return checkKext(id); });
    installer.addComponentMethod("install_" + id, [=, this] { return int(installKext(id)); });
    installer.addComponentMethod("uninstall_" + id, [=, this] { return int(uninstallKext(id)); });
}

// Looks for a newer copy of the application first, then for a running updater, then at each
// component. newerVersion is only ever set to true, so the caller has to initialise it.
// updaterRunning stays untouched when a newer application ends the check early, and passing null
// skips the process search.
bool KZRInstallationApp::isCorrectlyInstalled(bool* newerVersion, bool* updaterRunning)
{
    registerComponentMethods();
    if (checkDrivestead() < 0) {
        if (newerVersion)
            *newerVersion = true;
        return false;
    }
    if (updaterRunning) {
        if (isZFDRunning() || isZFURunning()) {
            *updaterRunning = true;
            return false;
        }
        *updaterRunning = false;
    }
    KZRInstallation& installer = KZRInstallation::sharedInstaller();
    bool installed = true;
    // A failed component does not end the loop: the rest are still logged, and a newer version
    // further down can still be reported.
    for (const KZRComponent& component : installer.filesList()) {
        const bool copied = installer.isFileAtPath(component.path, component.user, component.group, component.permissions);
        installed = installed && copied;
        ZVLog("InstallationCheck : %s : is %scorrectly copied.", component.path.c_str(), notWhenFalse(copied));
        const auto answer = installer.performComponentMethod(KZRInstallation::selectorName("check_%@", component.id));
        // A component without a check method is judged by its file alone.
        if (!answer)
            continue;
        if (*answer < 0) {
            if (newerVersion)
                *newerVersion = true;
            return false;
        }
        installed = installed && *answer != 0;
        ZVLog("InstallationCheck : %s : is %scorrectly running.", component.id.c_str(), notWhenFalse(*answer != 0));
    }
    return installed;
}

// Compares this bundle with another installed copy: 1 when there is none or it is equal, 0 when
// the other is older, kNewerVersion when it is newer. The home folder is searched before the
// system one and the first hit counts; findApplication is asked only when both lack the bundle
// name.
int KZRInstallationApp::checkDrivestead() const
{
    const std::string bundleName = std::filesystem::path(mBundlePath).filename();
    std::optional<std::string> other;
    for (const std::string& folder : { platform::homePath("Applications"), platform::systemPath("/Applications") }) {
        if (std::filesystem::exists(folder + "/" + bundleName)) {
            other = folder + "/" + bundleName;
            break;
        }
    }
    if (!other)
        other = platform::findApplication("com.zerva.drivestead");
    std::error_code error;
    // The copy found may be this very bundle, which needs no comparison. With the error argument a
    // failed test gives false instead of throwing, and the versions are compared.
    if (!other || std::filesystem::equivalent(*other, mBundlePath, error))
        return 1;
    // The build version decides only when the short versions tie: 3.2 (305) against this bundle's
    // 3.2 (310) gives 0.
    for (const char* key : { "CFBundleShortVersionString", "CFBundleVersion" }) {
        const int order = kzr::compareVersions(platform::bundleInfoString(*other, key).value_or(""),
            platform::bundleInfoString(mBundlePath, key).value_or(""));
        if (order != 0)
            return order < 0 ? 0 : kNewerVersion;
    }
    return 1;
}

bool KZRInstallationApp::commandLineOfThisRootContains(const std::string& marker) const
{
    const auto processes = ZVRunningProcesses();
    if (!processes)
        return false;
    for (const ZVProcessRecord& process : *processes) {
        const auto commandLine = platform::readFileContent("/proc/" + std::to_string(process.pid) + "/cmdline");
        // The arguments in cmdline are separated by NUL bytes; searching the whole string finds
        // the marker in any of them.
        if (commandLine && commandLine->find(marker) != std::string::npos)
            return true;
    }
    return false;
}

bool KZRInstallationApp::isZFURunning() const { return commandLineOfThisRootContains("ZervaFirmwareUpdater.app"); }
bool KZRInstallationApp::isZFDRunning() const { return commandLineOfThisRootContains("ZervaFirmwareDowngrader.app"); }

// Asks whether the dispatcher's service can be looked up, not whether its plist file exists.
bool KZRInstallationApp::checkServicePlist() const
{
    return !DispatcherPort::lookup(DispatcherRoot::kServiceRootName).empty();
}

bool KZRInstallationApp::checkLauncherAgentPlist() const
{
    const platform::ToolResult listed = runQuery(kzr::kLaunchctlPath, { "list" });
    return listed.output.find(kzr::kLauncherAgentLabel) != std::string::npos;
}

int KZRInstallationApp::checkKext(const std::string& id) const
{
    const std::string path = componentPath(id);
    if (!std::filesystem::exists(path))
        return 0;
    const KZRExtensionFacts& facts = extensionFacts(id);
    const int answer = versionAnswer(kzr::bundleVersion(path), facts.minimumVersion);
    // Where the table allows newer extensions, a newer one counts as in place. Otherwise the
    // negative answer travels up to isCorrectlyInstalled, which stops there.
    return answer == kNewerVersion && facts.newerAllowed ? 1 : answer;
}

bool KZRInstallationApp::kextIsLoaded(const std::string& id) const
{
    const std::string& identifier = extensionFacts(id).bundleIdentifier;
    const platform::ToolResult listed = runQuery(kKextstatPath, { "-lb", identifier });
    return listed.output.find(identifier) != std::string::npos;
}

// Works only while mRights is held, since execute returns nothing otherwise. Output has to be
// exactly "1": any other text, even "1" with a line break, counts as failure.
bool KZRInstallationApp::launchInstaller(const std::string& word)
{
    const auto tool = platform::pathForResource(mBundlePath, "Installation", "");
    if (!tool)
        return false;
    const std::string toolPath = *tool + "/" + kInstallerName;
    if (!std::filesystem::exists(toolPath))
        return false;
    const auto output = mRights.execute(toolPath, { word });
    return output && *output == "1";
}

bool KZRInstallationApp::installServicePlist()
{
    if (checkServicePlist()) {
        ZVLog("service plist already loaded");
        return true;
    }
    // Removes what an earlier load may have left before loading again. Neither tool answer is used
    // here, because the polling below decides.
    KZRInstallation::sharedInstaller().performComponentMethod("uninstall_service_plist");
    launchInstaller("launchctlinstall");
    bool loaded = false;
    // The service may answer only some time after the tool has ended. The wait is at most tries
    // times pause, so 5 tries with 200 ms give up after about a second; with 0 tries the result is
    // false without a look.
    for (int attempt = 0; attempt < mServicePollTries; ++attempt) {
        loaded = checkServicePlist();
        if (loaded)
            break;
        std::this_thread::sleep_for(mServicePollPause);
    }
    return loaded;
}

bool KZRInstallationApp::installLauncherAgentPlist()
{
    // The launch folder is the installer tool's to make (root's, shared by every user); here it
    // only has to stand.
    if (checkLauncherAgentPlist() && std::filesystem::is_directory(launchFolderPath())) {
        ZVLog("launcher agent already loaded");
        return true;
    }
    ZVLog("Reinstall launcher agent");
    // Runs without mRights, as the agent is loaded for the user running the manager and not for
    // root.
    runQuery(kzr::kLaunchctlPath, { "load", componentPath("launcher_agent_plist") });
    return checkLauncherAgentPlist();
}

bool KZRInstallationApp::uninstallLauncherAgentPlist()
{
    runQuery(kzr::kLaunchctlPath, { "unload", componentPath("launcher_agent_plist") });
    // An empty launch folder goes. Root's, in root's sticky support folder, is beyond the user:
    // the installer tool's "uninstall", which the removal runs next, removes it as root.
    rmdir(launchFolderPath().c_str());
    return !checkLauncherAgentPlist();
}

bool KZRInstallationApp::installKext(const std::string& id)
{
    if (kextIsLoaded(id)) {
        ZVLog("%s", extensionFacts(id).alreadyLoadedLog.c_str());
        return true;
    }
    mRights.execute(platform::systemPath(kKextloadPath), { componentPath(id) });
    // Only "in place" counts: a newer version (-1) is no success.
    return KZRInstallation::sharedInstaller().performComponentMethod("check_" + id).value_or(0) == 1;
}

// Judged by a fresh kextstat query, not by kextunload's output, so an extension that was never
// loaded counts as removed.
bool KZRInstallationApp::uninstallKext(const std::string& id)
{
    mRights.execute(platform::systemPath(kKextunloadPath), { componentPath(id) });
    return !kextIsLoaded(id);
}

// The right is taken before the installer tool runs and kept for the component methods, because
// launchInstaller and installKext get nothing from execute without it; each way out releases it.
// The first component that answers 0 ends the run with false, and components handled before it are
// left as they are.
bool KZRInstallationApp::performInstallation()
{
    registerComponentMethods();
    mRights.obtain();
    if (!launchInstaller("install")) {
        mRights.release();
        return false;
    }
    KZRInstallation& installer = KZRInstallation::sharedInstaller();
    const std::vector<KZRComponent> components = installer.filesList();
    ZVLog("Count total : %i", int(components.size()));
    for (size_t index = 0; index < components.size(); ++index) {
        ZVLog("Count %d", int(index));
        const std::string selector = KZRInstallation::selectorName("install_%@", components[index].id);
        const auto answer = installer.performComponentMethod(selector);
        // A component without an install method is passed over and does not count as a failure.
        if (!answer) {
            ZVLog("No selector : %s", selector.c_str());
            continue;
        }
        ZVLog("Installation : %s was %scorrectly installed.", components[index].id.c_str(), notWhenFalse(*answer != 0));
        if (*answer == 0) {
            mRights.release();
            return false;
        }
    }
    mRights.release();
    return true;
}

// Goes through the components in reverse, so what was installed last is taken down first. A
// component that fails to uninstall is only logged and the others still get their turn; the result
// is the installer tool's answer alone.
bool KZRInstallationApp::performUninstallation()
{
    registerComponentMethods();
    mRights.obtain();
    KZRInstallation& installer = KZRInstallation::sharedInstaller();
    const std::vector<KZRComponent> components = installer.filesList();
    for (auto component = components.rbegin(); component != components.rend(); ++component) {
        // Only an explicit 0 skips the component. An unregistered check_erase_ method gives an
        // empty optional, which does not equal 0, so the uninstall goes ahead.
        if (installer.performComponentMethod(KZRInstallation::selectorName("check_erase_%@", component->id)) == 0)
            continue;
        const auto answer = installer.performComponentMethod(KZRInstallation::selectorName("uninstall_%@", component->id));
        if (answer)
            ZVLog("Installation : %s was %s correctly uninstalled.", component->id.c_str(), *answer ? "" : "NOT");
    }
    // Comes after the loop because the component methods still hand the components' paths to
    // kextunload and launchctl.
    const bool removed = launchInstaller("uninstall");
    mRights.release();
    return removed;
}
