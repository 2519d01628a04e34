// The launcher's command line: every reply, the first-sight defaults, event resolution, and the
// event-action store after each command. Runs the real program.
#include "LauncherWorld.h"

#include "platform/MountTable.h"
#include "platform/ZervaApplications.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace launcher_names;
using Lines = std::vector<std::string>;


// Gives each test its own world of installed applications, preferences and launch records, so the
// store starts out empty. The tests issue commands through reply and then inspect the world for
// side effects.
class LauncherCommands : public ::testing::Test {
protected:
    // Runs the launcher and checks what holds for every command: status 0, nothing on standard
    // error.
    Lines reply(const std::vector<std::string>& arguments, bool fromBundle = true)
    {
        // With fromBundle false the program runs outside any application bundle, so it cannot find
        // the manager through its own location.
        const LauncherRun run = world.run(arguments, fromBundle);
        // EXPECT rather than ASSERT, since this function returns a value; a failed run still hands
        // its lines to the caller.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        return run.lines();
    }

    LauncherWorld world;
};

TEST_F(LauncherCommands, ActionsListNamesInstalledActionsInRegistryOrderCustomLast)
{
    // Nothing installed, launcher outside any bundle: only the custom action.
    EXPECT_EQ(reply({ "GetActionsList" }, false), Lines({ kCustomAction }));

    // The manager appears as soon as it is installed, ahead of the custom action, which needs no
    // application and is listed even in an empty world.
    world.installManager();
    EXPECT_EQ(reply({ "GetActionsList" }), Lines({ kManagerAction, kCustomAction }));

    // Installed in another order than the reply lists them, so the expected order cannot come from
    // the time of installation.
    world.installProduct(Product::Copiola);
    world.installBackupApplication();
    world.installProduct(Product::SavranoPro);
    EXPECT_EQ(reply({ "GetActionsList" }), Lines({ kManagerAction, kBackupAction, kSavranoAction, kCopiolaAction, kCustomAction }));
}

TEST_F(LauncherCommands, ApplicationsAreFoundInTheUsersFolderAndOneFolderDown)
{
    world.installManager();
    world.installApplication(world.home() + "/Applications", "Zerva Backup.app", zerva::kBackupBundleIdentifier, "Zerva Backup");
    world.installApplication(world.root() + "/Applications/Kaltor", "Savrano Pro.app", zerva::kSavranoBundleIdentifier, "Savrano Pro");
    world.installApplication(world.root() + "/Applications/a/b", "Copiola.app", zerva::kCopiolaBundleIdentifier, "Copiola");
    // Copiola is missing because its bundle lies two folders below Applications; the search goes
    // down one folder only.
    EXPECT_EQ(reply({ "GetActionsList" }), Lines({ kManagerAction, kBackupAction, kSavranoAction, kCustomAction }));
}

TEST_F(LauncherCommands, EmptyOrUnknownCommandsPrintNothing)
{
    world.installManager();
    // Command names are matched with letter case, so "getactionslist" is unknown. Execute is a
    // real command but lacks its action here, and it stays just as silent.
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             {}, { "" }, { "getactionslist" }, { "GetBlinkPreference" }, { "SetEcoStatus", "a", "b", "c" }, { "Execute" } }) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        EXPECT_EQ(reply(arguments), Lines());
    }
    EXPECT_FALSE(std::filesystem::exists(world.storeFile()));
    // Waits for launches to settle before looking, since a program started by mistake could record
    // itself late.
    EXPECT_EQ(world.settledLaunches(), Lines());
}

TEST_F(LauncherCommands, ActionOptionsAndDetailsReplies)
{
    const std::string manager = world.installManager();
    // The root volume is registered second on purpose: the backup options below must follow the
    // order of the mount table, not an alphabetical one.
    platform::MountTable::addVolume({ "disk2s1", "/Volumes/Photo Archive" });
    platform::MountTable::addVolume({ "disk1s1", "/" });
    // Two kinds of absence are told apart. An identifier the launcher does not know, including one
    // in the wrong case, gives *FAILED*. A known action whose application is not installed gives
    // *OK* with nothing after it.
    const struct {
        std::vector<std::string> arguments;
        Lines expected;
    } cases[] = {
        { { "GetActionOptions" }, { "*FAILED*" } },
        { { "GetActionOptions", "" }, { "*FAILED*" } },
        { { "GetActionOptions", "com.unknown" }, { "*FAILED*" } },
        { { "GetActionOptions", "com.zerva.EventsActions.customaction" }, { "*FAILED*" } },  // case matters
        { { "GetActionOptions", kBackupAction }, { "*OK*" } },                                 // not installed
        { { "GetActionOptions", kCustomAction, "ignored" }, { "*OK*", kCustomAction } },
        { { "GetActionOptions", kManagerAction },
            { "*OK*", "LockUnlock", "MountUnmount", "ShowInfo", "ShowShortcuts", "ShowEcoManagement", "ShowAlerts", "ShowEmails", "ShowEncryption" } },
        { { "GetActionDetails" }, { "*FAILED*" } },
        { { "GetActionDetails", "nonsense" }, { "*FAILED*" } },
        { { "GetActionDetails", kSavranoAction }, { "*OK*" } },
        { { "GetActionDetails", kCustomAction }, { "*OK*", "Custom Action", "", "false" } },
        { { "GetActionDetails", kManagerAction }, { "*OK*", "Zerva Drivestead", manager, "true" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.arguments));
        EXPECT_EQ(reply(test.arguments), test.expected);
    }

    world.installBackupApplication();
    // The backup action offers the mounted volumes by their mount points, and a path with a space
    // stays on one line.
    EXPECT_EQ(reply({ "GetActionOptions", kBackupAction }), Lines({ "*OK*", "/Volumes/Photo Archive", "/" }));
    EXPECT_EQ(reply({ "GetActionDetails", kBackupAction }),
        Lines({ "*OK*", "Zerva Backup", world.root() + "/Applications/Zerva Backup.app", "true" }));
    // Asking for options and details must leave no store behind; only event commands may create
    // one.
    EXPECT_FALSE(std::filesystem::exists(world.storeFile()));
}

TEST_F(LauncherCommands, GetEventActionWithTooFewArgumentsFailsAndWritesNothing)
{
    world.installManager();
    // The encryption state is required too, because the defaults depend on it. The check comes
    // before any default is written, so the store file is not even created.
    EXPECT_EQ(reply({ "GetEventAction", "SER1", kLongClick }), Lines({ "*FAILED*" }));
    EXPECT_EQ(reply({ "GetEventAction" }), Lines({ "*FAILED*" }));
    EXPECT_FALSE(std::filesystem::exists(world.storeFile()));
}

TEST_F(LauncherCommands, LongClickDefaultsDependOnEncryptionState)
{
    world.installManager();
    // For an unknown drive the long click gets the manager as its action, with LockUnlock as the
    // option only if the state is exactly "encrypted".
    EXPECT_EQ(reply({ "GetEventAction", "ENC", kLongClick, "encrypted" }), Lines({ "*OK*", kManagerAction, "LockUnlock" }));
    // Each state also serves as the drive's name, so every round meets a new drive. "Encrypted"
    // with a capital is treated like any other state.
    for (const char* state : { "notEncrypted", "encryptionNotNeeded", "Encrypted" })
        EXPECT_EQ(reply({ "GetEventAction", state, kLongClick, state }), Lines({ "*OK*", kManagerAction, "" })) << state;
    // Without LockUnlock the options key is absent from the store rather than empty, although the
    // reply prints an empty line in both cases.
    EXPECT_EQ(world.store(), StoreContent({
                                 { "ENC", { { kLongClick, { { "action", kManagerAction }, { "options", "LockUnlock" } } } } },
                                 { "notEncrypted", { { kLongClick, { { "action", kManagerAction } } } } },
                                 { "encryptionNotNeeded", { { kLongClick, { { "action", kManagerAction } } } } },
                                 { "Encrypted", { { kLongClick, { { "action", kManagerAction } } } } },
                             }));
    // Without the manager nothing is written.
    std::filesystem::remove_all(world.root() + "/Applications");
    // The applications are gone and the launcher runs outside a bundle, so no manager can be
    // found. The reply is still *OK*, with an empty action and option.
    EXPECT_EQ(reply({ "GetEventAction", "LOOSE", kLongClick, "encrypted" }, false), Lines({ "*OK*", "", "" }));
    EXPECT_EQ(world.store().count("LOOSE"), 0u);
}

TEST_F(LauncherCommands, OnlyTheFirstEventLookedUpGetsDefaults)
{
    world.installManager();
    // Without Savrano Pro the click writes nothing and the drive stays unknown.
    EXPECT_EQ(reply({ "GetEventAction", "D1", kClick, "encrypted" }), Lines({ "*OK*", "", "" }));
    // This matters for the next step: as nothing was stored, D1 still counts as new and can
    // receive its default once Savrano Pro is installed.
    EXPECT_EQ(world.store(), StoreContent());

    world.installProduct(Product::SavranoPro);
    EXPECT_EQ(reply({ "GetEventAction", "D1", kClick, "encrypted" }), Lines({ "*OK*", kSavranoAction, "" }));
    // D1 now has an entry, so its long click gets no default even though the manager is installed.
    // The first event that leaves an entry uses up the drive's only chance.
    EXPECT_EQ(reply({ "GetEventAction", "D1", kLongClick, "encrypted" }), Lines({ "*OK*", "", "" }));
    // The click default stores an empty options text, unlike the long click default for an
    // unencrypted drive, which stores none.
    EXPECT_EQ(world.store(), StoreContent({ { "D1", { { kClick, { { "action", kSavranoAction }, { "options", "" } } } } } }));

    // Long click first: the click stays unassigned. Other events get no defaults at all.
    EXPECT_EQ(reply({ "GetEventAction", "D2", kLongClick, "notEncrypted" }), Lines({ "*OK*", kManagerAction, "" }));
    EXPECT_EQ(reply({ "GetEventAction", "D2", kClick, "notEncrypted" }), Lines({ "*OK*", "", "" }));
    EXPECT_EQ(reply({ "GetEventAction", "D3", "Event_Other", "encrypted" }), Lines({ "*OK*", "", "" }));
    // An event without a default leaves no trace, so D3 is still unknown and could get a default
    // later.
    EXPECT_EQ(world.store().count("D3"), 0u);
    EXPECT_EQ(world.store().at("D2"), (StoreContent::mapped_type { { kLongClick, { { "action", kManagerAction } } } }));
}

TEST_F(LauncherCommands, SetEventActionStoresKnownIdentifiersAndClears)
{
    world.installManager();
    // Storing asks only that the identifier is a known one; its application may be installed
    // later.
    EXPECT_EQ(reply({ "SetEventAction", "D1", kClick, kCopiolaAction, "Nightly" }), Lines({ "*OK*" }));  // not installed
    EXPECT_EQ(reply({ "SetEventAction", "D1", kLongClick, kManagerAction, "ShowInfo" }), Lines({ "*OK*" }));
    const StoreContent assigned { { "D1", {
                                              { kClick, { { "action", kCopiolaAction }, { "options", "Nightly" } } },
                                              { kLongClick, { { "action", kManagerAction }, { "options", "ShowInfo" } } },
                                          } } };
    EXPECT_EQ(world.store(), assigned);

    // The reasons differ: a missing option, an unknown action with and without an option, an
    // option without an action, and an identifier in the wrong letter case.
    const struct {
        std::vector<std::string> arguments;
    } refused[] = {
        { { "SetEventAction", "D1", kClick, kCopiolaAction } },
        { { "SetEventAction", "D1", kClick, "com.unknown", "x" } },
        { { "SetEventAction", "D1", kClick, "com.unknown", "" } },
        { { "SetEventAction", "D1", kClick, "", "ShowInfo" } },
        { { "SetEventAction", "D1", kClick, "com.zerva.eventsactions.drivestead", "ShowInfo" } },
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(testing::PrintToString(test.arguments));
        EXPECT_EQ(reply(test.arguments), Lines({ "*FAILED*" }));
        // Compared after every refusal, so a command that fails must not have changed the store
        // halfway.
        EXPECT_EQ(world.store(), assigned);
    }

    // Both texts empty is the one accepted form without an action, and it clears the assignment.
    EXPECT_EQ(reply({ "SetEventAction", "D1", kClick, "", "" }), Lines({ "*OK*" }));
    EXPECT_EQ(reply({ "GetEventAction", "D1", kClick, "encrypted" }), Lines({ "*OK*", "", "" }));
    // Clearing keeps the event's entry with empty texts instead of deleting it, so the drive stays
    // known and gets no first-sight defaults.
    EXPECT_EQ(world.store().at("D1").at(kClick), (std::map<std::string, std::string> { { "action", "" }, { "options", "" } }));
    // The other event of the same drive must survive a change to this one.
    EXPECT_EQ(world.store().at("D1").at(kLongClick), assigned.at("D1").at(kLongClick));
}

TEST_F(LauncherCommands, SetEventActionReportsAStoreThatCannotBeWritten)
{
    world.installManager();
    // A file where the preferences folder belongs.
    std::filesystem::remove_all(world.home() + "/Library/Preferences");
    testing_support::writeFile(world.home() + "/Library/Preferences", "");
    // The action and option are valid, so the failure can only come from writing. A file in the
    // folder's place stops even a process running as root, which permissions would not.
    EXPECT_EQ(reply({ "SetEventAction", "D1", kClick, kCustomAction, "true" }), Lines({ "*FAILED*" }));
}

TEST_F(LauncherCommands, ArgumentsReachTheStoreByteForByte)
{
    world.installManager();
    // Quotes, a command substitution, backticks, a non-ASCII letter and a tab: a shell or careless
    // quoting between command line and store would alter at least one of them.
    const std::string device = "S/N 'x' \"y\" $(id) `id` é\t";
    const std::string option = "open '/Applications/It'\\''s.app'";
    EXPECT_EQ(reply({ "SetEventAction", device, kClick, kCustomAction, option }), Lines({ "*OK*" }));
    EXPECT_EQ(reply({ "GetEventAction", device, kClick, "encrypted" }), Lines({ "*OK*", kCustomAction, option }));
}

TEST_F(LauncherCommands, ExecuteForEventOfANewDriveOpensItsShortcutPanel)
{
    world.installManager();
    world.installProduct(Product::SavranoPro);
    // Must be listening before the command runs, or the event would find no receiver.
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    EXPECT_EQ(reply({ "ExecuteForEvent", "NEW", kClick, "encrypted", "4" }), Lines());
    // The drive goes along as XRsn, and tabi 1 selects the shortcut panel, so the user can choose
    // an action for a drive seen for the first time.
    EXPECT_EQ(manager.received(), (std::vector<platform::AppleEvent> { { "KZRc", "Mgui", { { "XRsn", "NEW" }, { "tabi", 1 } } } }));
    EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName));
    // The click default was written, but not run.
    EXPECT_EQ(world.store(), StoreContent({ { "NEW", { { kClick, { { "action", kSavranoAction }, { "options", "" } } } } } }));
    // Savrano Pro is now the stored click action, yet the manager is the only program launched.
    // The default takes effect from the next click on.
    EXPECT_EQ(world.settledLaunches(), Lines({ zerva::kManagerExecutableName }));
}

TEST_F(LauncherCommands, ExecuteForEventResolvesTheStoredAssignment)
{
    // Stands in for a manager that is already running for the whole test, so opening a panel needs
    // only the event. That keeps the launch count at the end down to three.
    RunningManagerStandIn running;
    world.installManager();
    world.installStatusItem();
    world.installDiskutil();
    platform::MountTable::addVolume({ "disk1s1", "/" });
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    AppleEventListener statusItem(zerva::kStatusItemBundleIdentifier);
    using Events = std::vector<platform::AppleEvent>;

    // An empty click assignment of a known drive opens the shortcut panel.
    reply({ "SetEventAction", "D", kClick, "", "" });
    // Unlike the first-sight case, the drive is known here and its assignment is empty; a click
    // leads to the same panel.
    EXPECT_EQ(reply({ "ExecuteForEvent", "D", kClick, "notEncrypted" }), Lines());
    EXPECT_EQ(manager.received(), Events({ { "KZRc", "Mgui", { { "XRsn", "D" }, { "tabi", 1 } } } }));

    // Another event with an empty assignment does nothing.
    EXPECT_EQ(reply({ "ExecuteForEvent", "D", "Event_Other", "notEncrypted" }), Lines());
    // Asking a listener for its events also empties it, so each check sees only what came since
    // the one before.
    EXPECT_EQ(manager.received(), Events());

    // Panel options and LockUnlock get the drive as target, whatever the state.
    reply({ "SetEventAction", "D", kLongClick, kManagerAction, "ShowAlerts" });
    reply({ "ExecuteForEvent", "D", kLongClick, "encrypted", "9" });
    // ShowAlerts maps to tabi 3. The drive's name is added to the event although the stored option
    // does not contain it, and the disk number 9 is not used.
    EXPECT_EQ(manager.received(), Events({ { "KZRc", "Mgui", { { "XRsn", "D" }, { "tabi", 3 } } } }));
    reply({ "SetEventAction", "D", kLongClick, kManagerAction, "LockUnlock" });
    reply({ "ExecuteForEvent", "D", kLongClick, "notEncrypted" });
    // Unlocking is sent to the status item and not to the manager, under a class and id of its
    // own. The drive counts as unencrypted here, which does not hold the command back.
    EXPECT_EQ(statusItem.received(), Events({ { "XRsi", "XRlk", { { "XRsn", "D" } } } }));

    // MountUnmount takes the disk number; without one (or with an empty one) the manager opens.
    reply({ "SetEventAction", "D", kClick, kManagerAction, "MountUnmount" });
    reply({ "ExecuteForEvent", "D", kClick, "notEncrypted", "7" });
    // The number 7 becomes "disk7", the whole disk. The mount table has no volume on it, and the
    // tool is told to mount.
    EXPECT_EQ(world.diskutilCalls(), std::vector<Lines>({ { "mountDisk", "disk7" } }));
    reply({ "ExecuteForEvent", "D", kClick, "notEncrypted" });
    reply({ "ExecuteForEvent", "D", kClick, "notEncrypted", "" });
    // These calls are not emptied by reading, so one means that neither command without a number
    // reached the tool.
    EXPECT_EQ(world.diskutilCalls().size(), 1u);
    EXPECT_TRUE(world.waitForLaunches(zerva::kManagerExecutableName, 3));  // LockUnlock and the two above
    EXPECT_EQ(manager.received(), Events());
    EXPECT_EQ(statusItem.received(), Events());
}

TEST_F(LauncherCommands, ExecuteForEventWithTooFewArgumentsDoesNothing)
{
    world.installManager();
    AppleEventListener manager(zerva::kManagerBundleIdentifier);
    EXPECT_EQ(reply({ "ExecuteForEvent", "NEW", kClick }), Lines());
    // Execute with an action but no option still has a meaning, while ExecuteForEvent without a
    // state has none.
    EXPECT_EQ(reply({ "Execute", kManagerAction }), Lines());  // no option: opens the manager
    EXPECT_FALSE(std::filesystem::exists(world.storeFile()));
    EXPECT_EQ(manager.received(), std::vector<platform::AppleEvent>());
    // Exactly one launch, which belongs to the Execute command; the incomplete event command
    // started nothing and, as checked above, stored no default.
    EXPECT_EQ(world.settledLaunches(), Lines({ zerva::kManagerExecutableName }));
}

TEST_F(LauncherCommands, ExecuteOfAnActionThatIsNotInstalledDoesNothing)
{
    world.installManager();
    // Neither a known action without its application nor an unknown identifier is reported: the
    // reply is empty and the status is still 0, so callers cannot learn from it whether anything
    // ran.
    EXPECT_EQ(reply({ "Execute", kBackupAction, "/" }), Lines());
    EXPECT_EQ(reply({ "Execute", "com.unknown", "x", "y" }), Lines());
    EXPECT_EQ(world.settledLaunches(), Lines());
}

}  // namespace
