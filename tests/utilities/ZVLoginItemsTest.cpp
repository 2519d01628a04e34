/*
 * Tests the login item functions in their two forms. Without a user name they keep ".desktop"
 * files in the autostart folder and match items by name; with one they keep records in that user's
 * loginwindow preferences and match by path. The tests change items through the functions, then
 * check both what the functions answer and which files exist in the sandbox. The LoginItems
 * fixture fixes the environment variable on which the autostart folder depends.
 */
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Expected place of an entry while XDG_CONFIG_HOME is unset; name is the bundle's name without
// ".app".
std::string autostartEntry(const std::string& name)
{
    return Sandbox::current().home() + "/.config/autostart/" + name + ".desktop";
}

// Empty when the user database has no entry for this user id; the caller asserts against that
// before using the name.
std::string currentLoginName()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

// Removes XDG_CONFIG_HOME for the test, so that ~/.config is used.
class LoginItems : public testing::Test {
protected:
    // Runs before each test of the fixture. With the variable set, entries would go to a folder
    // where autostartEntry() does not look.
    void SetUp() override { unsetenv("XDG_CONFIG_HOME"); }
};

}  // namespace

TEST_F(LoginItems, CurrentUserItemsAreAutostartEntriesMatchedByName)
{
    // Holds only while no earlier test has left an entry in this home folder.
    EXPECT_TRUE(ZVLoginItems().empty());
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/Applications/KZRStatusItem.app"));

    // The item lies inside another bundle; the entry is named after the last path component,
    // "KZRStatusItem", not after the outer application.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin("/Applications/Zerva Drivestead.app/Contents/Resources/KZRStatusItem.app", true, false));
    EXPECT_TRUE(std::filesystem::exists(autostartEntry("KZRStatusItem")));
    EXPECT_EQ(ZVLoginItems(), std::vector<std::string> { "KZRStatusItem" });
    // Found by name, wherever the item lies.
    EXPECT_TRUE(ZVItemIsOpenedAtLogin("/elsewhere/KZRStatusItem.app/"));

    // Removal goes by name too: the path differs from the one added, yet the same entry
    // disappears.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin("/elsewhere/KZRStatusItem.app", false, false));
    EXPECT_FALSE(std::filesystem::exists(autostartEntry("KZRStatusItem")));
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/Applications/KZRStatusItem.app"));
    // Removing an item that is already gone counts as success.
    EXPECT_TRUE(ZVSetItemIsOpenedAtLogin("/elsewhere/KZRStatusItem.app", false, false));
}

TEST_F(LoginItems, HiddenEntriesAreSwitchedOff)
{
    // The file exists, but Hidden=true in its [Desktop Entry] group makes the item count as
    // absent.
    writeFile(autostartEntry("Other"), "[Desktop Entry]\nType=Application\nExec=other\nHidden=true\n");
    writeFile(autostartEntry("Shown"), "[Desktop Entry]\nType=Application\nExec=shown\nHidden=false\n");
    // Here Hidden=true belongs to another group, so the entry stays switched on.
    writeFile(autostartEntry("Elsewhere"), "[Other Group]\nHidden=true\n[Desktop Entry]\nExec=x\n");
    // Without the ".desktop" ending a file in the folder is passed over.
    writeFile(Sandbox::current().home() + "/.config/autostart/notes.txt", "not an entry");
    // The names come sorted: "Shown" was written before "Elsewhere".
    EXPECT_EQ(ZVLoginItems(), (std::vector<std::string> { "Elsewhere", "Shown" }));
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/Applications/Other.app"));
}

TEST_F(LoginItems, XdgConfigHomeIsHonoured)
{
    const std::string configHome = Sandbox::current().folder() + "/xdg";
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin("/Applications/KZRStatusItem.app", true, false));
    EXPECT_TRUE(std::filesystem::exists(configHome + "/autostart/KZRStatusItem.desktop"));
    EXPECT_FALSE(std::filesystem::exists(autostartEntry("KZRStatusItem")));
    EXPECT_TRUE(ZVItemIsOpenedAtLogin("/Applications/KZRStatusItem.app"));
    // The variable is read at each call: once it is gone, the item stored under the other folder
    // is no longer found.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/Applications/KZRStatusItem.app"));
}

TEST_F(LoginItems, EntryStartsTheBundleExecutableQuoted)
{
    // The space, quotes, percent and dollar signs here, and the backtick in the executable's name,
    // all need care in an Exec line.
    const std::string bundle = Sandbox::current().folder() + "/Apps/My \"100%\" $Tools.app";
    // The executable's name differs from the bundle's, which shows that Exec takes it from
    // Info.plist while the entry's file name and Name come from the bundle.
    const platform::PlistPtr info = platform::plistNewDictionary();
    platform::plistDictSet(info.get(), "CFBundleExecutable", platform::plistNewString("KZR Status`Item"));
    writeFile(bundle + "/Contents/Info.plist", platform::plistXml(info.get()));
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(bundle, true, true));

    const std::string entry = readFile(autostartEntry("My \"100%\" $Tools"));
    const std::string executable = bundle + "/Contents/MacOS/KZR Status`Item";
    // Builds the expected Exec value. A quote, backtick or dollar sign gets two backslashes, one
    // for the quoting of Exec and one for the escaping of string values in the file. A percent
    // sign is doubled, since a single one starts a field code: 100%" becomes 100%%\\" in the file.
    std::string quoted = "\"";
    for (const char c : executable) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    EXPECT_NE(entry.find("\nExec=" + quoted + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
    // Name is not a command line, so its quotes, percent and dollar signs stay as they are.
    EXPECT_NE(entry.find("\nName=My \"100%\" $Tools\n"), std::string::npos) << entry;
}

TEST(OtherUserLoginItems, RecordsInTheUsersLoginWindowPreferences)
{
    const std::string user = currentLoginName();
    ASSERT_FALSE(user.empty());
    const std::string item = "/Applications/Zerva Drivestead.app/Contents/Resources/KZRStatusItem.app";
    // No value, as opposed to an empty list, means that nothing has been recorded for the user
    // yet.
    EXPECT_FALSE(ZVLoginItemRecords(user).has_value());
    EXPECT_FALSE(ZVItemIsOpenedAtLogin(item, user));

    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(item, true, true, user));
    // The same path again updates its record instead of adding one: after three calls there are
    // two records, and the first has hide switched off.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(item, true, false, user));
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin("/Applications/Other.app", true, true, user));
    auto records = ZVLoginItemRecords(user);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].path, item);
    EXPECT_FALSE((*records)[0].hide);
    EXPECT_EQ((*records)[1].path, "/Applications/Other.app");
    EXPECT_TRUE(ZVItemIsOpenedAtLogin(item, user));
    // Matched by path, not by name.
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/elsewhere/KZRStatusItem.app", user));

    // The file lies in the user's home folder under the system root.
    const passwd* entry = getpwnam(user.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(std::filesystem::exists(
        platform::systemPath(std::string(entry->pw_dir) + "/Library/Preferences/loginwindow.plist")));

    // Only the record with this path goes; the other one stays.
    ASSERT_TRUE(ZVSetItemIsOpenedAtLogin(item, false, false, user));
    records = ZVLoginItemRecords(user);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].path, "/Applications/Other.app");
}

// For a name that is not in the user database, setting fails and the queries answer as for a user
// without records.
TEST(OtherUserLoginItems, UnknownUser)
{
    EXPECT_FALSE(ZVSetItemIsOpenedAtLogin("/Applications/X.app", true, false, "no-such-user-zerva"));
    EXPECT_FALSE(ZVLoginItemRecords("no-such-user-zerva").has_value());
    EXPECT_FALSE(ZVItemIsOpenedAtLogin("/Applications/X.app", std::string("no-such-user-zerva")));
}
