#pragma once

#include "platform/AppleEvents.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A private system for running the real launcher: stand-in applications (the manager with the
// launcher and the plug-ins inside, the backup application, the two partner products), the
// partner engines, a recording diskutil, and the event-action store of the sandbox's user.
// Stand-in applications record each start as one line "<executable name>" in launches.log.

// The launcher's action identifiers and button events, written out as the manager sends them.
namespace launcher_names {
inline constexpr const char* kManagerAction = "com.zerva.EventsActions.drivestead";
inline constexpr const char* kBackupAction = "com.Zerva.EventsActions.ZervaBackup";
inline constexpr const char* kSavranoAction = "com.Zerva.EventsActions.KaltorKSP";
inline constexpr const char* kCopiolaAction = "com.Zerva.EventsActions.KaltorKCO";
inline constexpr const char* kCustomAction = "com.Zerva.EventsActions.CustomAction";
inline constexpr const char* kClick = "Event_ButtonClicked";
inline constexpr const char* kLongClick = "Event_ButtonClicked_Long";
}  // namespace launcher_names

struct LauncherRun {
    std::string output;       // standard output
    std::string errors;       // standard error
    int status = -1;
    std::vector<std::string> lines() const;  // output split at line feeds (text after the last one dropped)
};

// device -> event -> key -> value
using StoreContent = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

struct FixtureScript {
    std::optional<std::string> name;
    std::optional<std::string> url;
    std::optional<std::string> icon;
};

enum class Product { SavranoPro, Copiola };

class LauncherWorld {
public:
    // Empties the sandbox's root and home.
    LauncherWorld();

    std::string root() const;
    std::string home() const;

    // The manager's bundle in <root>/Applications with the launcher and the KSP plug-in inside
    // (and the KCO stand-in plug-in when withCopiolaPlugin).
    std::string installManager(bool withSavranoPlugin = true, bool withCopiolaPlugin = true);
    void installStatusItem();
    void installBackupApplication();
    void installProduct(Product product);
    // A stand-in application bundle; its executable records its start.
    std::string installApplication(const std::string& folder, const std::string& bundleName,
        const std::string& identifier, const std::string& executable);

    // The product's engine stand-in with scripts as its fixture.
    void installEngine(Product product, const std::vector<FixtureScript>& scripts);
    std::vector<std::string> engineLaunches(Product product) const;

    void installDiskutil();
    std::vector<std::vector<std::string>> diskutilCalls() const;

    // Starts recorded so far, one executable name each.
    std::vector<std::string> launches() const;
    // Waits until name has been started count times; false after a few seconds.
    bool waitForLaunches(const std::string& name, size_t count = 1) const;
    // Waits until every program that the launcher started has ended, then answers all starts.
    std::vector<std::string> settledLaunches() const;

    // Runs the launcher inside the manager's bundle (installManager first), or the one in the
    // build folder.
    LauncherRun run(const std::vector<std::string>& arguments, bool fromBundle = true) const;
    static std::string builtLauncher();

    // The event-action store as it is on disk.
    StoreContent store() const;
    std::string storeFile() const;

private:
    std::string mManagerBundle;
};

// Receives the Apple events sent to one application of the sandbox's user.
class AppleEventListener {
public:
    explicit AppleEventListener(const std::string& bundleIdentifier);
    ~AppleEventListener();
    AppleEventListener(const AppleEventListener&) = delete;
    AppleEventListener& operator=(const AppleEventListener&) = delete;

    // Every event already queued (the launcher has exited, so all it sent is there).
    std::vector<platform::AppleEvent> received();

private:
    platform::UniqueFd mSocket;
    std::string mPath;
};


// A process named "Zerva Drivestead" (a copy of sleep) for as long as the object lives.
class RunningManagerStandIn {
public:
    RunningManagerStandIn();
    ~RunningManagerStandIn();

private:
    int mPid = -1;
};
