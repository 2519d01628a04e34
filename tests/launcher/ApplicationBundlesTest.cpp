/*
 * Checks how application bundles are found, read and started, using bundles made under the
 * sandbox's root and home folders. The tests go from looking up an identifier, through the paths
 * of executables and resources inside a bundle, to launching. Bundle contents are treated as
 * untrusted text: names that lead out of a bundle and oversized or malformed property lists give
 * no value.
 */
#include "platform/ApplicationBundles.h"

#include "LauncherWorld.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

using testing_support::writeFile;

TEST(ApplicationBundles, FindsByIdentifierInTheSystemFolderFirstThenTheUsers)
{
    LauncherWorld world;
    // The copies are installed from the lowest rank to the highest: the user's folder, a subfolder
    // of the system's, then the system folder itself. Each lookup must switch to the newest copy,
    // which shows the ranking without removing anything.
    const std::string user = world.installApplication(world.home() + "/Applications", "Mine.app", "com.example.app", "Mine");
    EXPECT_EQ(platform::findApplication("com.example.app"), user);
    const std::string nested = world.installApplication(world.root() + "/Applications/Utilities", "Nested.app", "com.example.app", "Nested");
    EXPECT_EQ(platform::findApplication("com.example.app"), nested);
    const std::string top = world.installApplication(world.root() + "/Applications", "Top.app", "com.example.app", "Top");
    EXPECT_EQ(platform::findApplication("com.example.app"), top);

    // Identifiers are compared with letter case, and an empty one matches nothing.
    EXPECT_EQ(platform::findApplication("com.example.APP"), std::nullopt);
    EXPECT_EQ(platform::findApplication(""), std::nullopt);
    // Two folders down is not searched.
    world.installApplication(world.root() + "/Applications/a/b", "Deep.app", "com.example.deep", "Deep");
    EXPECT_EQ(platform::findApplication("com.example.deep"), std::nullopt);
}

TEST(ApplicationBundles, ReadsBinaryInfoListsAndRefusesExecutablesOutsideTheBundle)
{
    LauncherWorld world;
    const std::string bundle = world.root() + "/Applications/Binary.app";
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "CFBundleIdentifier", plist_new_string("com.example.binary"));
    plist_dict_set_item(info, "CFBundleExecutable", plist_new_string("../../../escape"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(info, &bytes, &length);
    // Built with an explicit length, as the binary form may hold zero bytes.
    writeFile(bundle + "/Contents/Info.plist", std::string(bytes, length));
    plist_to_bin_free(bytes);
    plist_free(info);
    writeFile(world.root() + "/escape", "#!/bin/sh\n", 0755);

    // The bundle is still found by its identifier; only the path of its executable is refused, and
    // with it the launch.
    EXPECT_EQ(platform::findApplication("com.example.binary"), bundle);
    EXPECT_EQ(platform::bundleExecutablePath(bundle), std::nullopt);
    EXPECT_FALSE(platform::openApplication(bundle));
    // Resource and helper names are subject to the same rule: one that climbs with ".." yields no
    // path.
    EXPECT_EQ(platform::pathForResource(bundle, "..", "plist"), std::nullopt);
    EXPECT_EQ(platform::pathForResource(bundle, "../Info", "plist"), std::nullopt);
    EXPECT_EQ(platform::pathForAuxiliaryExecutable(bundle, "../Info.plist"), std::nullopt);
}

TEST(ApplicationBundles, ResourcesAndLaunching)
{
    LauncherWorld world;
    // The executable's name contains a space, as does the plug-in's below, so a path split at
    // spaces would fail here.
    const std::string bundle = world.installApplication(world.root() + "/Applications", "App.app", "com.example.app", "App Exec");
    // The resource is itself a folder. It is looked up as name, point and extension, so a resource
    // need not be a regular file.
    writeFile(bundle + "/Contents/Resources/Plug In.bundle/Contents/Info.plist", "<plist><dict/></plist>");
    EXPECT_EQ(platform::pathForResource(bundle, "Plug In", "bundle"), bundle + "/Contents/Resources/Plug In.bundle");
    EXPECT_EQ(platform::pathForResource(bundle, "Missing", "bundle"), std::nullopt);
    EXPECT_EQ(platform::bundleExecutablePath(bundle), bundle + "/Contents/MacOS/App Exec");
    EXPECT_EQ(platform::mainBundlePath(), std::nullopt);  // the test program lives in no bundle

    EXPECT_TRUE(platform::launchApplication("com.example.app"));
    // The launched program runs on its own, so its record may appear only after the launch call
    // has returned.
    EXPECT_TRUE(world.waitForLaunches("App Exec"));
    EXPECT_FALSE(platform::launchApplication("com.example.none"));
}

TEST(ApplicationBundles, InfoStringsAreTextsOfASmallPropertyListOnly)
{
    const std::string folder = Sandbox::current().folder() + "/info-strings";
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    const std::string footer = "</dict></plist>";
    // One bundle with the version text expected from it; no value means that the lookup must
    // answer nothing.
    struct Case {
        const char* bundle;
        std::string info;  // empty: no Info.plist at all
        std::optional<std::string> version;
    };
    // Only a string counts, so the integer 3 is not turned into text. Large.kext is well formed
    // and has version 9, but its padding of 1 << 20 = 1048576 characters takes the file past 1
    // MiB, and nothing is read from it.
    const Case cases[] = {
        { "Text.kext", header + "<key>CFBundleVersion</key><string>1.2.13</string>" + footer, "1.2.13" },
        { "Number.kext", header + "<key>CFBundleVersion</key><integer>3</integer>" + footer, std::nullopt },
        { "Other.kext", header + "<key>CFBundleName</key><string>x</string>" + footer, std::nullopt },
        { "Garbled.kext", "<plist><dict><key>", std::nullopt },
        { "Missing.kext", "", std::nullopt },
        { "Large.kext", header + "<key>CFBundleVersion</key><string>9</string><key>Padding</key><string>"
              + std::string(1 << 20, 'x') + "</string>" + footer, std::nullopt },
    };
    for (const Case& c : cases) {
        const std::string bundle = folder + "/" + c.bundle;
        // Missing.kext is skipped here, so not even its folder exists when it is asked for.
        if (!c.info.empty())
            writeFile(bundle + "/Contents/Info.plist", c.info);
        EXPECT_EQ(platform::bundleInfoString(bundle, "CFBundleVersion"), c.version) << c.bundle;
    }
}
