// The partner products' actions through the shortcut plug-ins and the engine stand-in, the
// backup application's action and the custom action, run by the real launcher.
#include "LauncherWorld.h"

#include "platform/MountTable.h"
#include "platform/ZervaApplications.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace {

using namespace launcher_names;
using Lines = std::vector<std::string>;

// Ends just before the plug-in's name, so a search finds the log line both when a bundle is named
// and when "(null)" stands in its place.
constexpr const char* kPluginNotLoaded = "Error Plugin not loaded : plugin = ";

// The explicit length 8 takes exactly the PNG signature without the literal's closing zero byte;
// "rest" then makes it icon data that only begins like an image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// Each test starts with the manager and both products installed but no engine. A test that needs
// scripts must call installEngine first; without it, loading the product's plug-in fails, which
// some tests rely on.
class PartnerActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.installManager();
        world.installProduct(Product::SavranoPro);
        world.installProduct(Product::Copiola);
    }

    // Runs the launcher; checks status 0 and, unless allowed, an empty standard error.
    Lines reply(const std::vector<std::string>& arguments, bool logLineExpected = false)
    {
        // The checks below are EXPECTs, so a failed one still returns the output lines to the
        // caller. Tests that examine the error text itself call world.run directly.
        const LauncherRun run = world.run(arguments);
        EXPECT_EQ(run.status, 0);
        if (logLineExpected)
            EXPECT_NE(run.errors.find(kPluginNotLoaded), std::string::npos) << run.errors;
        else
            EXPECT_EQ(run.errors, "");
        return run.lines();
    }

    LauncherWorld world;
};

TEST_F(PartnerActions, ScriptsOfBothProductsAreOfferedInTheProductsOrder)
{
    // The nameless script stands between two named ones, so the expected reply shows both that it
    // is left out and that the others keep their order. The icon of the first adds nothing to the
    // reply.
    world.installEngine(Product::SavranoPro, {
                                                 { "Weekly Photos", "file:///scripts/weekly.ksp", kPng },
                                                 { std::nullopt, "file:///scripts/nameless.ksp", std::nullopt },
                                                 { "Daily", "file:///scripts/daily.ksp", std::nullopt },
                                             });
    world.installEngine(Product::Copiola, { { "Mirror", "copiola://1", std::nullopt } });
    EXPECT_EQ(reply({ "GetActionOptions", kSavranoAction }), Lines({ "*OK*", "Weekly Photos", "Daily" }));
    EXPECT_EQ(reply({ "GetActionOptions", kCopiolaAction }), Lines({ "*OK*", "Mirror" }));
    EXPECT_EQ(reply({ "GetActionDetails", kSavranoAction }),
        Lines({ "*OK*", "Kaltor Savrano Pro", world.root() + "/Applications/Savrano Pro.app", "true" }));
    // Asking for options and details must not run a script.
    EXPECT_EQ(world.engineLaunches(Product::SavranoPro), Lines());
}

TEST_F(PartnerActions, SavranoScriptNamesMatchIgnoringLetterCaseOnly)
{
    world.installEngine(Product::SavranoPro, {
                                                 { "Weekly Photos", "file:///s/weekly.ksp", std::nullopt },
                                                 { "Été", "file:///s/ete.ksp", std::nullopt },
                                             });
    // "ÉTÉ" has to find "Été", so folding ASCII letters alone would not be enough.
    for (const char* option : { "weekly PHOTOS", "ÉTÉ", "Weekly Photos" })
        EXPECT_EQ(reply({ "Execute", kSavranoAction, option }), Lines()) << option;
    EXPECT_EQ(world.engineLaunches(Product::SavranoPro),
        Lines({ "file:///s/weekly.ksp", "file:///s/ete.ksp", "file:///s/weekly.ksp" }));
    // A script that was found runs in place of opening the product, not in addition to it.
    EXPECT_EQ(world.settledLaunches(), Lines());
}

TEST_F(PartnerActions, SavranoWithoutMatchingScriptOpensTheProduct)
{
    // The nameless script is there to show that an empty or absent option does not match a script
    // without a name.
    world.installEngine(Product::SavranoPro, {
                                                 { std::nullopt, "file:///s/nameless.ksp", std::nullopt },
                                                 { "Daily", "file:///s/daily.ksp", std::nullopt },
                                             });
    // The click default (empty option), a name with a blank more, an accent more, no option.
    reply({ "Execute", kSavranoAction, "" });
    reply({ "Execute", kSavranoAction, "Daily " });
    reply({ "Execute", kSavranoAction, "Dàily" });
    reply({ "Execute", kSavranoAction });
    // Each of the four requests must open the product once, hence four launches and, below, no
    // script run.
    EXPECT_TRUE(world.waitForLaunches("Savrano Pro", 4));
    EXPECT_EQ(world.engineLaunches(Product::SavranoPro), Lines());
}

TEST_F(PartnerActions, CopiolaRunsOnlyANamedScript)
{
    world.installEngine(Product::Copiola, { { "Mirror", "copiola://1", std::nullopt }, { "mirror", "copiola://2", std::nullopt } });
    reply({ "Execute", kCopiolaAction, "MIRROR" });
    reply({ "Execute", kCopiolaAction, "Other" });
    reply({ "Execute", kCopiolaAction, "" });
    reply({ "Execute", kCopiolaAction });
    EXPECT_EQ(world.engineLaunches(Product::Copiola), Lines({ "copiola://1" }));
    // Unlike Savrano Pro, an unknown, empty or absent option does not open the product here.
    EXPECT_EQ(world.settledLaunches(), Lines());
}

TEST_F(PartnerActions, APluginThatCannotBeLoadedGivesTheLogLineAndNoScripts)
{
    // The engine the plug-in needs is missing.
    EXPECT_EQ(reply({ "GetActionOptions", kSavranoAction }, true), Lines({ "*OK*" }));
    reply({ "Execute", kSavranoAction, "Daily" }, true);
    EXPECT_EQ(world.settledLaunches(), Lines());  // not even the product opens

    // The plug-in itself is missing from the manager's resources.
    world.installEngine(Product::SavranoPro, { { "Daily", "file:///s/daily.ksp", std::nullopt } });
    // The engine was installed just above, so the removed bundle is the only reason left for
    // loading to fail.
    std::filesystem::remove_all(world.root() + "/Applications/Zerva Drivestead.app/Contents/Resources/Shortcut Button KSP Plugin.bundle");
    const LauncherRun run = world.run({ "GetActionOptions", kSavranoAction });
    EXPECT_EQ(run.lines(), Lines({ "*OK*" }));
    // With no bundle found there is neither a name nor a path to report, so both read "(null)".
    EXPECT_NE(run.errors.find("Error Plugin not loaded : plugin = (null), path = (null)"), std::string::npos) << run.errors;
    // An empty option opens the product when the plug-in loads, as an earlier test shows; here
    // even that must not happen.
    reply({ "Execute", kSavranoAction, "" }, true);
    EXPECT_EQ(world.settledLaunches(), Lines());
    EXPECT_EQ(world.engineLaunches(Product::SavranoPro), Lines());
}

TEST_F(PartnerActions, TheLogLineNamesThePluginBundleAndItsPath)
{
    // Both plug-ins are in place but neither product's engine is: loading fails for each.
    const std::string resources = world.root() + "/Applications/Zerva Drivestead.app/Contents/Resources/";
    for (const auto& [action, bundle] : { std::pair { kSavranoAction, "Shortcut Button KSP Plugin.bundle" },
             std::pair { kCopiolaAction, "Shortcut Button KCO Plugin.bundle" } }) {
        const LauncherRun run = world.run({ "GetActionOptions", action });
        // The closing newline pins the end of the path: the line must stop right after the
        // bundle's name, with nothing appended.
        EXPECT_NE(run.errors.find(std::string(kPluginNotLoaded) + bundle + ", path = " + resources + bundle + "\n"),
            std::string::npos)
            << run.errors;
    }
}

TEST_F(PartnerActions, ScriptsAreReadThroughTheBundleTheLauncherLivesIn)
{
    world.installEngine(Product::SavranoPro, { { "Daily", "file:///s/daily.ksp", std::nullopt } });
    // The engine and the plug-in are both in place, so passing false, which runs the launcher
    // outside the manager's bundle, is what makes loading fail. The status is not checked on this
    // path.
    const LauncherRun outside = world.run({ "GetActionOptions", kSavranoAction }, false);
    EXPECT_EQ(outside.lines(), Lines({ "*OK*" }));
    EXPECT_NE(outside.errors.find(kPluginNotLoaded), std::string::npos);
}

TEST_F(PartnerActions, BackupApplicationOffersMountedVolumesAndOpens)
{
    world.installBackupApplication();
    // Added before "/" on purpose: the reply lists mount points, not device names, in the table's
    // order and unsorted.
    platform::MountTable::addVolume({ "disk4s1", "/Volumes/My Files" });
    platform::MountTable::addVolume({ "disk1s1", "/" });
    EXPECT_EQ(reply({ "GetActionOptions", kBackupAction }), Lines({ "*OK*", "/Volumes/My Files", "/" }));
    reply({ "Execute", kBackupAction, "/Volumes/My Files" });
    EXPECT_TRUE(world.waitForLaunches("Zerva Backup"));
}

TEST_F(PartnerActions, CustomActionRunsItsCommandLine)
{
    const std::string output = world.root() + "/custom out";
    // The line checks several things at once: $0 shows that sh runs it, the quotes carry a path
    // with a blank, and "exit 3" must not become the launcher's status, since reply expects 0.
    // printf writes no newline, so the file holds exactly "sh ran".
    reply({ "Execute", kCustomAction, "printf '%s' \"$(basename \"$0\") ran\" > '" + output + "'; exit 3" });
    EXPECT_EQ(testing_support::readFile(output), "sh ran");
    // Without an option nothing runs.
    EXPECT_EQ(reply({ "Execute", kCustomAction }), Lines());
}

TEST_F(PartnerActions, CustomActionRunsWithTheSignalsAShellStartsWith)
{
    // A pipeline's writer must end by SIGPIPE when its reader has gone, as in any shell: the
    // launcher's own handling of a vanished reader is not handed to the user's line.
    const std::string output = world.root() + "/ignored signals";
    // Ignored signals stay ignored across exec, so grep's own SigIgn mask shows what the launcher
    // handed down to the shell.
    reply({ "Execute", kCustomAction, "grep '^SigIgn:' /proc/self/status > '" + output + "'" });
    const std::string line = testing_support::readFile(output);
    // Stops the test here if the file is empty or different, because stoull would throw on text
    // without a number.
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // Skips the 7 characters of "SigIgn:"; stoull passes over the blank that follows and reads the
    // mask as hexadecimal.
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n - 1 of the mask. SIGPIPE is 13, so the bit tested is 1 << 12, or 0x1000.
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(PartnerActions, CustomActionDoesNotWaitForProgramsItLeavesRunning)
{
    const std::string pidFile = world.root() + "/pid";
    // sleep inherits the shell's output, so if that were the launcher's own, reading it to its end
    // would take the full 60 seconds. "echo visible" shows that the line's output does not reach
    // the launcher's.
    const LauncherRun run = world.run({ "Execute", kCustomAction, "sleep 60 & echo $! > '" + pidFile + "'; echo visible" });
    // The launcher has ended and its output reached its end while the program still runs.
    EXPECT_EQ(run.output, "");
    const pid_t pid = std::stoi(testing_support::readFile(pidFile));
    // Signal 0 delivers nothing and only tests that the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    // Nothing else ends the sleep, which would otherwise outlive the test.
    kill(pid, SIGKILL);
}

}  // namespace
