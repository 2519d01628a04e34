/*
 * Tests how scripts are matched by name, listed from a product's plug-in and run. Some tests fill
 * the manager's list directly with setScripts; the last one installs an engine and reads its
 * entries through the plug-in, then checks what the engine was started with. Missing names,
 * identifiers and lists are kept apart from empty ones throughout, because a lookup treats them
 * differently.
 */
#include "launcher/mac/KaltorManager.h"

#include "LauncherWorld.h"
#include "platform/ZervaApplications.h"

#include <gtest/gtest.h>

namespace {

// Builds an entry without an icon, which lookups by name do not need.
KaltorScriptEntry entry(std::optional<std::string> name, std::optional<std::string> identifier)
{
    return { std::move(name), std::move(identifier), std::nullopt };
}

}  // namespace

TEST(KaltorManager, NamesMatchIgnoringLetterCaseOnly)
{
    // Case is folded for whole characters, not just ASCII: É equals é, yet E never equals É, and a
    // trailing space counts. The bytes C1 81 would decode to 0x41, "A", if overlong forms were
    // allowed; they are not, so the pair does not match "a".
    const struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        { "Daily", "daily", true },
        { "Weekly Photos", "WEEKLY photos", true },
        { "Été à Ürümqi", "ÉTÉ À üRÜMQI", true },
        { "Daily", "Daily ", false },
        { "Ete", "Été", false },
        { "", "", true },
        { "", "a", false },
        { "a\xff", "A\xff", true },  // undecodable bytes compare as themselves
        { "a\xff", "a\xfe", false },
        { "\xc1\x81", "a", false },         // an overlong "A" is no letter
        { "\xed\xa0\x80", "\xed\xa0\x80", true },  // a surrogate's bytes still equal themselves
    };
    for (const auto& test : cases)
        EXPECT_EQ(KaltorManager::namesMatch(test.a, test.b), test.match) << test.a << " / " << test.b;
}

TEST(KaltorManager, ScriptIdentifierFromName)
{
    KaltorManager manager;
    EXPECT_EQ(manager.scriptURLfromScriptName(std::string("x")), std::nullopt);  // no list
    manager.setScripts(std::vector<KaltorScriptEntry> {});
    EXPECT_EQ(manager.scriptURLfromScriptName(std::nullopt), std::nullopt);    // empty list

    manager.setScripts(std::vector<KaltorScriptEntry> {
        entry(std::nullopt, std::nullopt),          // a script without a name is an empty entry
        entry("Daily", "file:///daily"),
        entry("DAILY", "file:///second"),
        entry("No Identifier", std::nullopt),
    });
    EXPECT_EQ(manager.scriptURLfromScriptName(std::string("daily")), "file:///daily");
    // An empty name is not the same as no name, so it does not match the nameless first entry.
    EXPECT_EQ(manager.scriptURLfromScriptName(std::string("")), std::nullopt);
    EXPECT_EQ(manager.scriptURLfromScriptName(std::string("no identifier")), std::nullopt);
    EXPECT_EQ(manager.scriptURLfromScriptName(std::nullopt), std::nullopt);  // the first entry has none
    // Existence depends on the name alone: this entry exists although the lookup above had no
    // identifier to return.
    EXPECT_TRUE(manager.scriptExists("NO IDENTIFIER"));
    EXPECT_FALSE(manager.scriptExists(""));
}

TEST(KaltorManager, PluginEntriesKeepTheFieldsBeforeTheFirstMissingOne)
{
    LauncherWorld world;
    // The eight bytes are the PNG signature. What follows is no real image data, so an icon is
    // accepted without being fully decoded.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    world.installEngine(Product::SavranoPro, {
                                                 { "Full", "file:///full", png },
                                                 { "Bad Icon", "file:///bad", "not an image" },
                                                 { "No URL", std::nullopt, png },
                                                 { std::nullopt, "file:///nameless", png },
                                             });
    const std::string manager = world.installManager();

    KaltorManager kaltor;
    const auto& scripts = kaltor.scriptsArrayWithBundleID(zerva::kSavranoBundleIdentifier, manager);
    ASSERT_TRUE(scripts.has_value());
    // Fields are taken in the order name, URL, icon, and reading stops at the first one missing.
    // "No URL" thus loses a good icon and the nameless entry loses everything, but both keep their
    // place in the list. A bad icon costs only the icon.
    EXPECT_EQ(*scripts, (std::vector<KaltorScriptEntry> {
                            { "Full", "file:///full", png },
                            { "Bad Icon", "file:///bad", std::nullopt },
                            { "No URL", std::nullopt, std::nullopt },
                            { std::nullopt, std::nullopt, std::nullopt },
                        }));
    // The lookup by bundle uses the same case-blind matching, so "full" finds "Full".
    EXPECT_EQ(kaltor.scriptURLWithBundleID(zerva::kSavranoBundleIdentifier, std::string("full"), manager), "file:///full");

    kaltor.runScript(std::string("file:///full"));
    // The engine receives the script's identifier as its only argument, not the script's name.
    EXPECT_EQ(world.engineLaunches(Product::SavranoPro), std::vector<std::string>({ "file:///full" }));

    // Copiola's plug-in is another resource of the bundle.
    KaltorManager copiola;
    // The manager path leads nowhere, so no plug-in can be loaded from it. The calls after it show
    // that this failure leaves an object that can still be used.
    EXPECT_FALSE(copiola.createInstanceWithBundleID(zerva::kCopiolaBundleIdentifier, world.root() + "/nowhere"));
    EXPECT_EQ(copiola.scriptsArrayWithBundleID(zerva::kCopiolaBundleIdentifier, std::nullopt), std::nullopt);
    copiola.runScript(std::nullopt);  // no plug-in: nothing, not even the product
}
