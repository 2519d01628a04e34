#include "FakeTransport.h"
#include "tests/support/TraceLog.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPreferences.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/PreferenceDomain.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::string kService = DispatcherRoot::kServiceRootName;

platform::PlistPtr preference(const std::string& key)
{
    return platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).valuePlist(key);
}

// Sends a root-level command to a service root, as a client would.
void sendRootCommand(const std::string& command, const std::vector<std::string>& arguments)
{
    auto record = std::make_shared<FakeTransport::Record>();
    DispatcherRoot root(kService, FakeTransport::factory(record));
    DispatcherMessage message(command, arguments, "", kService, "", "/bin/client");
    root.receivedData(message.serializedData(), "/port/client");
    EXPECT_TRUE(record->sent.empty()) << command;
}

}  // namespace

TEST(DispatcherPreferencesTest, RootLevelCommandsWriteTheAnyUserDomain)
{
    sendRootCommand("Command_SetLocale", { "fr" });
    sendRootCommand("Command_AddTranslation", { "Overheating", "Surchauffe d\xC3\xA9tect\xC3\xA9" "e" });
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(platform::plistStringValue(preference("Overheating").get()), "Surchauffe d\xC3\xA9tect\xC3\xA9" "e");
    EXPECT_NE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).filePath().find(
                  "/root/Library/Preferences/com.zerva.drivestead.plist"),
              std::string::npos);

    // Too few arguments, or text that is not UTF-8: nothing written.
    sendRootCommand("Command_SetLocale", {});
    sendRootCommand("Command_AddTranslation", { "only key" });
    sendRootCommand("Command_SetLocale", { "\xff\xfe" });
    sendRootCommand("Command_AddTranslation", { "k", "\xC3" });
    sendRootCommand("Command_AddTranslation", { "Failing", "\xC3" });
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(preference("only key"), nullptr);
    EXPECT_EQ(preference("k"), nullptr);
    EXPECT_EQ(preference("Failing"), nullptr);
    EXPECT_FALSE(SetLocaleToPlist("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(DispatcherPreferencesTest, EnableLogsTakesOnlyTheValuesThePreferencesWindowSends)
{
    const struct {
        std::string text;
        std::optional<bool> taken;  // none: refused, the switch stays as it was
    } cases[] = {
        { "1", true }, { "0", false }, { " 1", {} }, { "  +1junk", {} }, { "+1", {} }, { "01", {} }, { "1abc", {} },
        { "1\n", {} }, { "0 ", {} }, { "00", {} }, { "-0", {} }, { "2", {} }, { "-1", {} }, { "yes", {} },
        { "true", {} }, { "", {} }, { std::string("1\0", 2), {} }, { "99999999999999999999999", {} },
    };
    for (const auto& test : cases) {
        for (const bool before : { false, true }) {
            ASSERT_TRUE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any)
                            .setValuePlist("KZREnableLogs", platform::plistNewBool(before).get()));
            const TraceLog trace;
            ZVEnableTrace(before);
            sendRootCommand("Command_EnableLogs", { test.text });
            const bool expected = test.taken.value_or(before);
            EXPECT_EQ(platform::plistBoolValue(preference("KZREnableLogs").get(), !expected), expected) << test.text;
            EXPECT_EQ(ZVIsTraceEnabled(), expected) << test.text;
            if (before) {
                EXPECT_EQ(trace.linesWith("Refused a logging switch"), test.taken ? 0 : 1) << test.text;
            }
        }
    }
    ZVEnableTrace(false);
}

TEST(DispatcherPreferencesTest, RootLevelWritersTakeOnlyWhatTheDeviceListSends)
{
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
    const TraceLog trace;
    int refused = 0;
    for (const auto& test : cases) {
        ASSERT_TRUE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any)
                        .setValuePlist(test.key, nullptr));
        sendRootCommand(test.command, test.arguments);
        const platform::PlistPtr value = preference(test.key);
        EXPECT_EQ(value != nullptr, test.written) << test.why;
        if (test.written) {
            EXPECT_EQ(platform::plistStringValue(value.get()), test.arguments.back()) << test.why;
        }
        refused += test.written ? 0 : 1;
        EXPECT_EQ(trace.linesWith("Refused"), refused) << test.why << ": one trace line per refusal";
    }
    ZVEnableTrace(false);
}
