#include "LauncherWorld.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "platform/DescriptorIO.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/ZervaApplications.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;
using testing_support::buildFolder;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

constexpr const char* kCopiolaEnginePath =
    "/Library/StartupItems/Kaltor Copiola/CopiolaEngineSupport.framework/Versions/A/CopiolaEngineSupport";

std::string enginePath(Product product)
{
    return platform::systemPath(product == Product::SavranoPro ? zerva::kSavranoEnginePath : kCopiolaEnginePath);
}

// The folder beside the engine library, not one inside it: for Copiola it ends in
// CopiolaEngineSupport.framework/Versions/A/Resources.
std::string engineResources(Product product)
{
    return fs::path(enginePath(product)).parent_path().string() + "/Resources";
}

// Keeps the folder itself and removes its entries. Errors are dropped, so a folder that does not
// exist counts as empty.
void emptyFolder(const std::string& folder)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

// Only text closed by a line feed counts as a line: "a\n\nb" gives "a" and "", while "b" is
// dropped. A log line that is still being written is therefore not taken for a start.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Both values go into the XML unescaped, so they must not contain characters such as & or <.
std::string infoPlist(const std::string& identifier, const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>"
           "</dict></plist>\n";
}

std::string shellQuoted(const std::string& text)
{
    return ZVQuotedShellWord(text);
}

}  // namespace

std::vector<std::string> LauncherRun::lines() const
{
    return splitLines(output);
}

LauncherWorld::LauncherWorld()
{
    // Emptying comes first: it would delete the folders made below, and it keeps starts logged by
    // an earlier world out of this one's counts.
    emptyFolder(root());
    emptyFolder(home());
    platform::makeFolders(home() + "/Library/Preferences", 0700);
    platform::makeFolders(home() + "/Library/Logs", 0700);
    platform::makeFolders(root() + "/Applications");
}

std::string LauncherWorld::root() const
{
    return Sandbox::current().root();
}

std::string LauncherWorld::home() const
{
    return Sandbox::current().home();
}

std::string LauncherWorld::installApplication(const std::string& folder, const std::string& bundleName,
    const std::string& identifier, const std::string& executable)
{
    const std::string bundle = folder + "/" + bundleName;
    writeFile(bundle + "/Contents/Info.plist", infoPlist(identifier, executable));
    // For "Zerva Backup" the script runs printf with that name as one quoted word. Names and paths
    // may hold blanks, hence the quoting, and >> makes repeated starts add lines instead of
    // replacing the log.
    writeFile(bundle + "/Contents/MacOS/" + executable,
        "#!/bin/sh\nprintf '%s\\n' " + shellQuoted(executable) + " >> " + shellQuoted(root() + "/launches.log") + "\n", 0755);
    platform::makeFolders(bundle + "/Contents/Resources");
    return bundle;
}

std::string LauncherWorld::installManager(bool withSavranoPlugin, bool withCopiolaPlugin)
{
    // The bundle's main executable is the recording script; the real launcher is copied in next to
    // it below. Storing the path here is what lets run() find that launcher.
    mManagerBundle = installApplication(root() + "/Applications", zerva::kManagerBundleName,
        zerva::kManagerBundleIdentifier, zerva::kManagerExecutableName);
    // Without overwrite_existing the copy throws if the target exists, so a world can install the
    // manager only once.
    fs::copy_file(builtLauncher(), mManagerBundle + "/Contents/MacOS/" + zerva::kLauncherExecutableName);
    const std::string resources = mManagerBundle + "/Contents/Resources/";
    if (withSavranoPlugin)
        fs::copy(buildFolder() + "/bundles/Shortcut Button KSP Plugin.bundle",
            resources + "Shortcut Button KSP Plugin.bundle", fs::copy_options::recursive);
    if (withCopiolaPlugin)
        fs::copy(buildFolder() + "/tests/launcher/bundles/Shortcut Button KCO Plugin.bundle",
            resources + "Shortcut Button KCO Plugin.bundle", fs::copy_options::recursive);
    return mManagerBundle;
}

void LauncherWorld::installStatusItem()
{
    installApplication(root() + "/Applications", zerva::kStatusItemBundleName, zerva::kStatusItemBundleIdentifier,
        zerva::kStatusItemExecutableName);
}

void LauncherWorld::installBackupApplication()
{
    installApplication(root() + "/Applications", "Zerva Backup.app", zerva::kBackupBundleIdentifier, "Zerva Backup");
}

void LauncherWorld::installProduct(Product product)
{
    if (product == Product::SavranoPro)
        installApplication(root() + "/Applications", "Savrano Pro.app", zerva::kSavranoBundleIdentifier, "Savrano Pro");
    else
        installApplication(root() + "/Applications", "Copiola.app", zerva::kCopiolaBundleIdentifier, "Copiola");
}

void LauncherWorld::installEngine(Product product, const std::vector<FixtureScript>& scripts)
{
    const std::string library = enginePath(product);
    platform::makeFolders(fs::path(library).parent_path().string());
    fs::copy_file(buildFolder() + "/standin/SavranoProEngineSupport", library, fs::copy_options::overwrite_existing);

    plist_t array = plist_new_array();
    for (const FixtureScript& script : scripts) {
        plist_t entry = plist_new_dict();
        // A key is written only when its optional is set, so a fixture can tell a missing name
        // from an empty one.
        if (script.name)
            plist_dict_set_item(entry, "name", plist_new_string(script.name->c_str()));
        if (script.url)
            plist_dict_set_item(entry, "url", plist_new_string(script.url->c_str()));
        // The icon is passed with its size and may hold zero bytes; name and url go through
        // c_str() and end at the first one.
        if (script.icon)
            plist_dict_set_item(entry, "icon", plist_new_data(script.icon->data(), script.icon->size()));
        plist_array_append_item(array, entry);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(array, &xml, &length);
    writeFile(engineResources(product) + "/Scripts.plist", std::string(xml, length));
    plist_to_xml_free(xml);
    // The array took ownership of each entry, and each entry of its values, so this single call
    // frees the whole tree.
    plist_free(array);
}

std::vector<std::string> LauncherWorld::engineLaunches(Product product) const
{
    // This log lies in the engine's own Resources folder, apart from the one launches() reads, so
    // engine starts and application starts are counted separately.
    return splitLines(readFile(engineResources(product) + "/launches.log"));
}

void LauncherWorld::installDiskutil()
{
    if (!diskutil_standin::install(root()))
        throw std::runtime_error("cannot install the diskutil stand-in");
}

std::vector<std::vector<std::string>> LauncherWorld::diskutilCalls() const
{
    return diskutil_standin::recordedCalls(root());
}

std::vector<std::string> LauncherWorld::launches() const
{
    return splitLines(readFile(root() + "/launches.log"));
}

bool LauncherWorld::waitForLaunches(const std::string& name, size_t count) const
{
    return testing_support::waitFor([&] {
        const auto started = launches();
        // The count covers the whole log, not just starts since this call, and more starts than
        // asked for also pass. A test that needs an exact number has to compare settledLaunches().
        return static_cast<size_t>(std::count(started.begin(), started.end(), name)) >= count;
    });
}

namespace {

// The parent of the process pid; nullopt when it has ended.
std::optional<pid_t> parentOf(pid_t pid)
{
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/stat");
    // "<pid> (<name>) <state> <parent> ...": the name may hold anything but ends at the last ')'.
    const auto nameEnd = status.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // For "42 (a) b) S 7 ..." the rest after the last ')' is " S 7 ...", which yields state S and
    // parent 7.
    std::istringstream fields(status.substr(nameEnd + 1));
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent))
        return std::nullopt;
    return parent;
}

// True when every process of this sandbox (see ZVRunningProcesses) is this test or one of the
// children it started itself: whatever a launcher run started detached has ended. The launcher
// starts programs synchronously (their executable is in place when it exits), so a start that
// comes later is impossible once this holds.
bool detachedProgramsHaveEnded()
{
    const auto processes = ZVRunningProcesses();
    // Without a process list the answer is false, so the caller keeps waiting. A process that ends
    // between the listing and the look at its parent falls back to getpid() and counts as ended.
    return processes && std::all_of(processes->begin(), processes->end(), [](const ZVProcessRecord& record) {
        return record.pid == getpid() || parentOf(record.pid).value_or(getpid()) == getpid();
    });
}

}  // namespace

std::vector<std::string> LauncherWorld::settledLaunches() const
{
    // The result is not checked: after a timeout the starts logged so far are returned. A
    // RunningManagerStandIn does not hold this up, because it is a direct child of the test.
    testing_support::waitFor(detachedProgramsHaveEnded);
    return launches();
}

std::string LauncherWorld::builtLauncher()
{
    return buildFolder() + "/common/launcher/mac/zerva_ea_launcher";
}

LauncherRun LauncherWorld::run(const std::vector<std::string>& arguments, bool fromBundle) const
{
    if (fromBundle && mManagerBundle.empty())
        throw std::logic_error("install the manager first");
    const std::string program = fromBundle ? mManagerBundle + "/Contents/MacOS/" + zerva::kLauncherExecutableName : builtLauncher();
    // Standard error goes to a file so that only one pipe has to be drained. With two pipes read
    // in turn, the launcher could block on the one not being read.
    const std::string errorFile = Sandbox::current().folder() + "/tmp/launcher-stderr";

    int output[2];
    // Close-on-exec keeps the original pipe ends out of the launcher; the copy that dup2 places on
    // standard output does not carry the flag and stays open.
    if (pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers borrow from program and arguments, which outlive the spawn. No shell is
    // involved, so blanks, quotes and line feeds reach the launcher unchanged.
    std::vector<char*> argv { const_cast<char*>(program.c_str()) };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the read below would never see end
    // of file.
    close(output[1]);

    LauncherRun result;
    // Reading comes before waiting: a launcher that writes more than the pipe holds could not exit
    // until someone reads it.
    result.output = platform::readAll(output[0]).value_or(std::string());
    close(output[0]);
    // Checked only now so that both pipe ends are closed before the throw. After a failed spawn no
    // writer is left, and the read ends at once.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.status = platform::exitStatusOf(waitStatus);
    result.errors = readFile(errorFile);
    return result;
}

std::string LauncherWorld::storeFile() const
{
    return home() + "/Library/Preferences/com.zerva.eventsactions.launcher.plist";
}

StoreContent LauncherWorld::store() const
{
    StoreContent content;
    const platform::PlistPtr domain
        = platform::PreferenceDomain("com.zerva.eventsactions.launcher", platform::PreferenceUser::Current).readPlist();
    for (const auto& [device, eventDictionary] : platform::plistDictEntries(domain.get())) {
        // Indexing creates the entry even if the device has no events, so an empty dictionary in
        // the store stays distinguishable from an absent one.
        auto& events = content[device];
        for (const auto& [event, keyDictionary] : platform::plistDictEntries(eventDictionary)) {
            auto& keys = events[event];
            for (const auto& [key, value] : platform::plistDictEntries(keyDictionary))
                keys[key] = platform::plistStringValue(value, "<not a string>");
        }
    }
    return content;
}

AppleEventListener::AppleEventListener(const std::string& bundleIdentifier)
    : mPath(platform::appleEventSocketPath(bundleIdentifier))
{
    platform::makeFolders(fs::path(mPath).parent_path().string(), 0700);
    // Binding fails when the path already exists, so a socket file left behind has to go first.
    unlink(mPath.c_str());
    mSocket = testing_support::bindDatagramSocket(mPath);
    if (!mSocket.valid())
        throw std::runtime_error("cannot bind " + mPath);
}

AppleEventListener::~AppleEventListener()
{
    // Closing a Unix socket does not remove its file.
    unlink(mPath.c_str());
}

std::vector<platform::AppleEvent> AppleEventListener::received()
{
    std::vector<platform::AppleEvent> events;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // Each event is taken off the queue, so a second call returns only what came later. On an
        // empty queue MSG_DONTWAIT makes recv fail instead of block, which ends the loop.
        const ssize_t count = recv(mSocket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        auto event = platform::decodeAppleEvent(std::string_view(buffer.data(), static_cast<size_t>(count)));
        events.push_back(event.value_or(platform::AppleEvent { "????", "????", {} }));
    }
    return events;
}

RunningManagerStandIn::RunningManagerStandIn()
{
    const std::string program = Sandbox::current().folder() + "/bin/" + zerva::kManagerExecutableName;
    platform::makeFolders(fs::path(program).parent_path().string());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    // Sleep ends by itself after 60 seconds, which limits how long the process can outlive a test
    // that dies before the destructor runs.
    const char* argv[] = { program.c_str(), "60", nullptr };
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        throw std::runtime_error("cannot start the manager stand-in");
    mPid = pid;
    // The spawn can return before the process shows up under its new name, and a launcher run in
    // that gap would find no manager.
    testing_support::waitFor([] { return ZVProcessIsRunning(zerva::kManagerExecutableName); });
}

RunningManagerStandIn::~RunningManagerStandIn()
{
    // The guard matters: kill() with -1 would signal every process this user may signal. The
    // waitpid afterwards reaps the child, which would otherwise remain as a zombie.
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
}
