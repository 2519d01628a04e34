/*
 * Drives a DispatcherRoot with serialized root-level commands and checks what ends up in the
 * preference domain for any user. Each command gets a root of its own on a fake transport, so what
 * carries over from one command to the next is the stored preferences and the process-wide trace
 * switch. Results are read back through a newly made PreferenceDomain, not through the root.
 * Because the tests write the same keys, the table-driven ones put the key into a known state
 * before each case.
 */
#include "FakeTransport.h"
#include "tests/support/TraceLog.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPreferences.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/PreferenceDomain.h"

#include <gtest/gtest.h>


namespace {

const std::string kService = DispatcherRoot::kServiceRootName;

// Null means that the key has no value, which is how the tests tell a refused write from a stored
// one.
platform::PlistPtr preference(const std::string& key)
{
    return platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).valuePlist(key);
}

// Sends a root-level command to a service root, as a client would.
void sendRootCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    // Shared with the transport that the factory makes, so what the root sent can still be looked
    // at here.
    auto record = std::make_shared<FakeTransport::Record>();
    DispatcherRoot root(kService, FakeTransport::factory(record));
    // The empty third argument names no receiving object, which leaves the command to the root
    // itself; the empty fifth one names no sending object.
    DispatcherMessage message(command, arguments, "", kService, "", "/bin/client");
    // The root is gone when this function returns, so a command must have taken full effect within
    // this call.
    root.receivedData(message.serializedData(), "/port/client");
    // Accepted or refused, these commands are never answered.
    EXPECT_TRUE(record->sent.empty()) << command;
}

}  // namespace

TEST(DispatcherPreferencesTest, RootLevelCommandsWriteTheAnyUserDomain)
{
    sendRootCommand("Command_SetLocale", { "fr" });
    // The literal is split before the last "e" because a hex escape takes every hex digit that
    // follows: "\xA9e" would be read as one escape.
    sendRootCommand("Command_AddTranslation", { "Overheating", "Surchauffe d\xC3\xA9tect\xC3\xA9" "e" });
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(platform::plistStringValue(preference("Overheating").get()), "Surchauffe d\xC3\xA9tect\xC3\xA9" "e");
    // Looked for as a part of the path, so a folder in front of /root is accepted.
    EXPECT_NE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).filePath().find(
                  "/root/Library/Preferences/com.zerva.drivestead.plist"),
              std::string::npos);

    // Too few arguments, or text that is not UTF-8: nothing written.
    sendRootCommand("Command_SetLocale", {});
    sendRootCommand("Command_AddTranslation", { "only key" });
    // Neither byte can occur anywhere in UTF-8, whereas the lone C3 below is a valid first byte
    // that lacks its second.
    sendRootCommand("Command_SetLocale", { "\xff\xfe" });
    sendRootCommand("Command_AddTranslation", { "k", "\xC3" });
    sendRootCommand("Command_AddTranslation", { "Failing", "\xC3" });
    // Still the value of the first command: the refused ones neither replaced nor cleared it.
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(preference("only key"), nullptr);
    EXPECT_EQ(preference("k"), nullptr);
    EXPECT_EQ(preference("Failing"), nullptr);
    // The three bytes have the right pattern but decode to U+D800, which UTF-8 does not allow, so
    // checking the pattern alone would let them through.
    EXPECT_FALSE(SetLocaleToPlist("\xED\xA0\x80", std::nullopt));  // an encoded surrogate
}

// The flag text is read as a leading decimal number; the switch is on only when that number is 1.
// Every text is taken: each stores a boolean and no refusal is traced.
TEST(DispatcherPreferencesTest, EnableLogsStoresTrueOnlyForANumberEqualToOne)
{
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1 and wrongly turn the switch
    // on. The text with the NUL byte needs its explicit length, or the string would end before it.
    const struct {
        std::string text;
        bool enabled;
        const char* why;
    } cases[] = {
        { "1", true, "what the preferences window sends for on" },
        { " 1", true, "leading white space is skipped" },
        { "\t\n 1", true, "any leading ASCII white space" },
        { "+1", true, "an optional plus sign" },
        { "01", true, "leading zeros" },
        { "1junk", true, "the digits up to the first other character" },
        { "  +1junk", true, "white space, sign, digits, then anything" },
        { "1\n", true, "a line end after the digits" },
        { std::string("1\0", 2), true, "a NUL byte after the digits" },
        { "0", false, "what the preferences window sends for off" },
        { "2", false, "a number other than 1" },
        { "-1", false, "a negative number" },
        { "-0", false, "minus zero is 0" },
        { "00", false, "zeros" },
        { "yes", false, "no digits count as 0" },
        { "true", false, "no digits count as 0" },
        { "", false, "an empty text counts as 0" },
        { "+", false, "a sign without digits" },
        { "1 1", true, "the number ends at the blank" },
        { "4294967297", false, "beyond the range: the nearest limit, never wrapped round to 1" },
        { "99999999999999999999999", false, "far beyond the range" },
        { "-99999999999999999999999", false, "far below the range" },
    };
    for (const auto& test : cases) {
        // Starting from both states makes one of the two passes a real change; a command that did
        // nothing would pass from one state only.
        for (const bool before : { false, true }) {
            ASSERT_TRUE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any)
                            .setValuePlist("KZREnableLogs", platform::plistNewBool(before).get()));
            const TraceLog trace;
            ZVEnableTrace(before);
            sendRootCommand("Command_EnableLogs", { test.text });
            // The fallback is the opposite of the expected value, so a missing value cannot pass:
            // for "1" it would read as false.
            EXPECT_EQ(platform::plistBoolValue(preference("KZREnableLogs").get(), !test.enabled), test.enabled)
                << test.why;
            EXPECT_EQ(ZVIsTraceEnabled(), test.enabled) << test.why;
            EXPECT_EQ(trace.linesWith("Refused"), 0) << test.why;
        }
    }
    // The switch outlives this test, so it is left off for the next one.
    ZVEnableTrace(false);
}

TEST(DispatcherPreferencesTest, RootLevelWritersTakeOnlyWhatTheDeviceListSends)
{
    // Both lengths come from the limits themselves: these texts just fit, and one more byte is
    // refused.
    const std::string longest(kMaxTranslationBytes, 'x');
    const std::string longestTag(kMaxLanguageTagBytes, 'a');
    const struct {
        const char* command;
        std::vector<std::string> arguments;
        const char* key;  // where the value would be written
        bool written;
        const char* why;
    } cases[] = {
        { "Command_AddTranslation", { "%s notification", "%s alerte" }, "%s notification", true, "an alert text" },
        { "Command_AddTranslation", { "Not used", longest }, "Not used", true, "the longest text" },
        { "Command_AddTranslation", { "Synchronizing", longest + "x" }, "Synchronizing", false, "one byte too long" },
        { "Command_AddTranslation", { "KZRLauncherPath", "/tmp/mine" }, "KZRLauncherPath", false, "a setting, not a text" },
        { "Command_AddTranslation", { "KZRLocale", "xx" }, "KZRLocale", false, "the locale's key" },
        { "Command_AddTranslation", { "overheating", "x" }, "overheating", false, "keys match exactly" },
        { "Command_AddTranslation", { "Ok ", "x" }, "Ok ", false, "keys match exactly" },
        { "Command_SetLocale", { "zh-Hans_CN2" }, "KZRLocale", true, "letters, digits, '-' and '_'" },
        { "Command_SetLocale", { longestTag }, "KZRLocale", true, "the longest tag" },
        { "Command_SetLocale", { longestTag + "a" }, "KZRLocale", false, "one byte too long" },
        { "Command_SetLocale", { "" }, "KZRLocale", false, "empty" },
        { "Command_SetLocale", { "fr.UTF-8" }, "KZRLocale", false, "a dot" },
        { "Command_SetLocale", { "fr\nde" }, "KZRLocale", false, "a line feed" },
        { "Command_SetLocale", { "../fr" }, "KZRLocale", false, "a path" },
        { "Command_SetLocale", { "fran\xC3\xA7" "ais" }, "KZRLocale", false, "a letter beyond ASCII" },
    };
    // One log serves the whole table, so its count of refusals adds up from case to case.
    const TraceLog trace;
    int refused = 0;
    for (const auto& test : cases) {
        // Storing null removes the key; otherwise a locale written by one case would look like a
        // write by the next, refused one.
        ASSERT_TRUE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any)
                        .setValuePlist(test.key, nullptr));
        sendRootCommand(test.command, test.arguments);
        const platform::PlistPtr value = preference(test.key);
        EXPECT_EQ(value != nullptr, test.written) << test.why;
        if (test.written) {
            // The value is the last argument of both commands: the text after its key, or the tag
            // alone.
            EXPECT_EQ(platform::plistStringValue(value.get()), test.arguments.back()) << test.why;
        }
        // The first two cases leave this at 0, the third makes it 1, and the table ends at 11.
        // Comparing after each case catches a refusal without a line as well as one with two.
        refused += test.written ? 0 : 1;
        EXPECT_EQ(trace.linesWith("Refused"), refused) << test.why << ": one trace line per refusal";
    }
    ZVEnableTrace(false);
}
