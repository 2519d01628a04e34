#include "ApplicationBundles.h"

#include "LauncherWorld.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

using testing_support::writeFile;

TEST(ApplicationBundles, FindsByIdentifierInTheSystemFolderFirstThenTheUsers)
{
    LauncherWorld world;
    const std::string user = world.installApplication(world.home() + "/Applications", "Mine.app", "com.example.app", "Mine");
    EXPECT_EQ(platform::findApplication("com.example.app"), user);
    const std::string nested = world.installApplication(world.root() + "/Applications/Utilities", "Nested.app", "com.example.app", "Nested");
    EXPECT_EQ(platform::findApplication("com.example.app"), nested);
    const std::string top = world.installApplication(world.root() + "/Applications", "Top.app", "com.example.app", "Top");
    EXPECT_EQ(platform::findApplication("com.example.app"), top);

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
    writeFile(bundle + "/Contents/Info.plist", std::string(bytes, length));
    plist_to_bin_free(bytes);
    plist_free(info);
    writeFile(world.root() + "/escape", "#!/bin/sh\n", 0755);

    EXPECT_EQ(platform::findApplication("com.example.binary"), bundle);
    EXPECT_EQ(platform::bundleExecutablePath(bundle), std::nullopt);
    EXPECT_FALSE(platform::openApplication(bundle));
    EXPECT_EQ(platform::pathForResource(bundle, "..", "plist"), std::nullopt);
    EXPECT_EQ(platform::pathForResource(bundle, "../Info", "plist"), std::nullopt);
    EXPECT_EQ(platform::pathForAuxiliaryExecutable(bundle, "../Info.plist"), std::nullopt);
}

TEST(ApplicationBundles, ResourcesAndLaunching)
{
    LauncherWorld world;
    const std::string bundle = world.installApplication(world.root() + "/Applications", "App.app", "com.example.app", "App Exec");
    writeFile(bundle + "/Contents/Resources/Plug In.bundle/Contents/Info.plist", "<plist><dict/></plist>");
    EXPECT_EQ(platform::pathForResource(bundle, "Plug In", "bundle"), bundle + "/Contents/Resources/Plug In.bundle");
    EXPECT_EQ(platform::pathForResource(bundle, "Missing", "bundle"), std::nullopt);
    EXPECT_EQ(platform::bundleExecutablePath(bundle), bundle + "/Contents/MacOS/App Exec");
    EXPECT_EQ(platform::mainBundlePath(), std::nullopt);  // the test program lives in no bundle

    EXPECT_TRUE(platform::launchApplication("com.example.app"));
    EXPECT_TRUE(world.waitForLaunches("App Exec"));
    EXPECT_FALSE(platform::launchApplication("com.example.none"));
}
