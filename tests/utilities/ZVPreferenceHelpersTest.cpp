/*
 * Tests a per-user store that maps a device to events and each event to text values, plus two
 * helpers that read a preference switch and create a support folder. The store tests share one
 * property list under the sandbox's home, which the fixture clears before each of them. They look
 * at the store from this process, from a helper program started through the shell, and by planting
 * files at its path. Content that cannot be parsed is expected to be renamed rather than lost.
 */
#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVPreferenceHelpers.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

const char* const kClick = "Event_ButtonClicked";
const char* const kLongClick = "Event_ButtonClicked_Long";

// The file name has to match the domain that EmptyDeviceDictionaryCounts opens, because the
// fixture clears the store, and other tests plant or inspect it, by this path and not through the
// preference functions.
std::string storeFile()
{
    return Sandbox::current().home() + "/Library/Preferences/com.zerva.eventsactions.launcher.plist";
}

// Runs the store tool in a process of its own; returns its standard output.
std::string runTool(std::initializer_list<std::string> arguments, int* status = nullptr)
{
    std::string line = ZVQuotedShellWord(testing_support::buildFolder() + "/tests/utilities/zv_store_tool");
    // Quoting word by word keeps an argument with spaces or shell characters one argument of the
    // tool.
    for (const auto& argument : arguments)
        line += " " + ZVQuotedShellWord(argument);
    return ZVRunShortCommand(line, status);
}

// Each test starts from an empty store.
class EventActionStore : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code ignored;
        // Renamed stores are cleared too: a leftover ".unreadable" would push the next damaged
        // store to ".unreadable.1" and fail the test that expects the plain suffix. A missing file
        // is no error for remove, and the error_code overload keeps other failures from throwing.
        for (const char* suffix : { "", ".unreadable", ".unreadable.1" })
            std::filesystem::remove(storeFile() + suffix, ignored);
    }
};

}  // namespace

TEST_F(EventActionStore, MissingLevelsReadAsEmpty)
{
    // Asked before anything is written, so a store without a file must answer without failing.
    EXPECT_FALSE(HasDevice("DEV1"));
    EXPECT_EQ(GetKey("DEV1", kClick, "action"), "");
    ASSERT_TRUE(SetKey("DEV1", kClick, "action", "OpenPanel"));
    EXPECT_TRUE(HasDevice("DEV1"));
    EXPECT_EQ(GetKey("DEV1", kClick, "action"), "OpenPanel");
    // The last three reads each miss at a different level: the event, then the key, then the
    // device. All give the same empty text, so a caller cannot tell them apart.
    EXPECT_EQ(GetKey("DEV1", kLongClick, "action"), "");
    EXPECT_EQ(GetKey("DEV1", kClick, "options"), "");
    EXPECT_EQ(GetKey("DEV2", kClick, "action"), "");
}

TEST_F(EventActionStore, SetKeyKeepsEveryOtherEntry)
{
    ASSERT_TRUE(SetKey("DEV1", kClick, "action", "Lock"));
    ASSERT_TRUE(SetKey("DEV1", kClick, "options", "opt-1"));
    ASSERT_TRUE(SetKey("DEV2", kClick, "action", "Mount"));
    ASSERT_TRUE(SetKey("DEV1", kLongClick, "options", "long"));
    // Writes a key that already has a value. It must be replaced while its neighbour "options",
    // the other event and the other device stay, so a write has to merge into the nested
    // dictionaries instead of rebuilding them.
    ASSERT_TRUE(SetKey("DEV1", kClick, "action", "Unlock"));

    EXPECT_EQ(GetKey("DEV1", kClick, "action"), "Unlock");
    EXPECT_EQ(GetKey("DEV1", kClick, "options"), "opt-1");
    EXPECT_EQ(GetKey("DEV1", kLongClick, "options"), "long");
    EXPECT_EQ(GetKey("DEV1", kLongClick, "action"), "");
    EXPECT_EQ(GetKey("DEV2", kClick, "action"), "Mount");
}

TEST_F(EventActionStore, TextsAreKeptAsTheyAre)
{
    // Mixes a two-byte UTF-8 letter, characters that XML must escape, both quotes, a backslash, a
    // printf conversion and a final line end. A layer that formats, trims or fails to undo its
    // escaping would change the text.
    const std::string value = "\xc3\xa9 <&> \"'\\ %s\n";
    ASSERT_TRUE(SetKey("S/N 42 \xc3\xa9", kClick, "options", value));
    EXPECT_EQ(GetKey("S/N 42 \xc3\xa9", kClick, "options"), value);
}

TEST_F(EventActionStore, EmptyDeviceDictionaryCounts)
{
    // Goes below SetKey to the device level, to store a device without events and a device entry
    // of the wrong type. The empty dictionary counts as a device; the text does not, and reading
    // through it gives empty text instead of an error.
    platform::PreferenceDomain store("com.zerva.eventsactions.launcher", platform::PreferenceUser::Current);
    ASSERT_TRUE(store.setValuePlist("DEV-EMPTY", platform::plistNewDictionary().get()));
    ASSERT_TRUE(store.setValuePlist("DEV-TEXT", platform::plistNewString("text").get()));
    EXPECT_TRUE(HasDevice("DEV-EMPTY"));
    EXPECT_FALSE(HasDevice("DEV-TEXT"));
    EXPECT_EQ(GetKey("DEV-TEXT", kClick, "action"), "");
}

TEST_F(EventActionStore, WritesOfOneProcessAreReadByAnother)
{
    // Starts at -1 so that a status that was not filled in cannot pass for success.
    int status = -1;
    runTool({ "set", "DEV1", kClick, "action", "FromChild" }, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(HasDevice("DEV1"));
    EXPECT_EQ(GetKey("DEV1", kClick, "action"), "FromChild");

    // This write must build on what the child stored. The new processes below need both values:
    // "options" from here and "action" from the child.
    ASSERT_TRUE(SetKey("DEV1", kClick, "options", "from parent"));
    EXPECT_EQ(runTool({ "get", "DEV1", kClick, "options" }), "from parent");
    EXPECT_EQ(runTool({ "get", "DEV1", kClick, "action" }), "FromChild");
    EXPECT_EQ(runTool({ "has", "DEV1" }), "1");
    EXPECT_EQ(runTool({ "has", "DEV9" }), "0");
}

TEST_F(EventActionStore, ConcurrentWritersLoseNothing)
{
    const std::string tool = ZVQuotedShellWord(testing_support::buildFolder() + "/tests/utilities/zv_store_tool");
    const std::string hammer = tool + " hammer DEV1 " + kClick + " ";
    int status = -1;
    // Both writers run in the background at once. The final wait pair yields the first one's
    // status if it failed, otherwise the second one's, so status 0 means that both succeeded.
    // Their error output is merged in to explain a failure.
    const std::string output = ZVRunShortCommand(
        hammer + "a 100 & first=$!; " + hammer + "b 100 & second=$!; wait $first && wait $second", &status, true);
    ASSERT_EQ(status, 0) << output;
    // The writers are expected to leave a0 to a99 and b0 to b99, each holding its own number. If
    // one read the store, the other wrote, and the first then wrote back its old copy, some of
    // these 200 keys would read as empty.
    for (const char* prefix : { "a", "b" }) {
        for (int index = 0; index < 100; ++index)
            EXPECT_EQ(GetKey("DEV1", kClick, prefix + std::to_string(index)), std::to_string(index)) << prefix << index;
    }
}

TEST_F(EventActionStore, BinaryStoreWrittenByAnotherProgramIsRead)
{
    int status = -1;
    runTool({ "write-binary", "DEVBIN", kLongClick, "action", "Backup" }, &status);
    ASSERT_EQ(status, 0);
    // Binary property lists begin with these eight bytes. Without this check the test could pass
    // on an XML file and prove nothing about the binary form.
    ASSERT_EQ(readFile(storeFile()).substr(0, 8), "bplist00");
    EXPECT_TRUE(HasDevice("DEVBIN"));
    EXPECT_EQ(GetKey("DEVBIN", kLongClick, "action"), "Backup");

    // A change keeps what the binary file held.
    ASSERT_TRUE(SetKey("DEVBIN", kLongClick, "options", "o"));
    EXPECT_EQ(GetKey("DEVBIN", kLongClick, "action"), "Backup");
    EXPECT_EQ(GetKey("DEVBIN", kLongClick, "options"), "o");
}

TEST_F(EventActionStore, UnreadableStoreIsMovedAsideNotOverwritten)
{
    writeFile(storeFile(), "<plist><dict><key>broken");
    // Occupies the first name for a damaged store, so the new one has to go to ".unreadable.1" and
    // the earlier copy must keep its text.
    writeFile(storeFile() + ".unreadable", "an earlier one");
    ASSERT_TRUE(SetKey("DEV1", kClick, "action", "Lock"));
    EXPECT_EQ(GetKey("DEV1", kClick, "action"), "Lock");
    EXPECT_EQ(readFile(storeFile() + ".unreadable"), "an earlier one");
    EXPECT_EQ(readFile(storeFile() + ".unreadable.1"), "<plist><dict><key>broken");
}

TEST_F(EventActionStore, UnreadableStoreIsMovedAsideByAReader)
{
    writeFile(storeFile(), "garbage\x01\x02");
    EXPECT_FALSE(HasDevice("DEV1"));
    // Reading moves the damaged file away but puts no new store in its place.
    EXPECT_FALSE(std::filesystem::exists(storeFile()));
    EXPECT_TRUE(std::filesystem::exists(storeFile() + ".unreadable"));
}

TEST(ShouldOpenKZR, AbsentMeansYes)
{
    // Needs a domain in which the switch has not been stored yet, since a missing value is what
    // counts as yes here.
    EXPECT_TRUE(ShouldOpenKZR());
    platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
    const platform::PlistPtr no = platform::plistNewBool(false);
    ASSERT_TRUE(domain.setValuePlist("OpenKZROnNewDevice", no.get()));
    EXPECT_FALSE(ShouldOpenKZR());
    ASSERT_TRUE(domain.setValuePlist("OpenKZROnNewDevice", platform::plistNewBool(true).get()));
    EXPECT_TRUE(ShouldOpenKZR());

    // The domain of any user does not count.
    platform::PreferenceDomain system("com.zerva.drivestead", platform::PreferenceUser::Any);
    // The current user's true is still stored at this point, so the check shows that a false
    // stored for any user does not override it.
    ASSERT_TRUE(system.setValuePlist("OpenKZROnNewDevice", no.get()));
    EXPECT_TRUE(ShouldOpenKZR());
}

TEST(UserApplicationSupportDir, CreatedUnderTheSystemRoot)
{
    const std::string expected = Sandbox::current().root() + "/Library/Application Support/Zerva/Drivestead";
    EXPECT_FALSE(std::filesystem::exists(expected));
    // The result is an optional; comparing it with a string also fails when it is empty. The
    // second call below finds the folder already there and must give the same path.
    EXPECT_EQ(userApplicationSupportDir(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(userApplicationSupportDir(), expected);
}

TEST(UserApplicationSupportDir, AFileInTheWayGivesNothing)
{
    // A plain file where the folder belongs makes creating it impossible, and the helper reports
    // that as an empty optional instead of returning an unusable path.
    writeFile(Sandbox::current().root() + "/Library/Application Support/Zerva/Drivestead", "a file");
    EXPECT_FALSE(userApplicationSupportDir().has_value());
}
