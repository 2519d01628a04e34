#include "FakeTransport.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPreferences.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/PreferenceDomain.h"

#include <gtest/gtest.h>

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
    sendRootCommand("Command_AddTranslation", { "Drive disconnected", "Disque d\xC3\xA9" "connect\xC3\xA9" });
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(platform::plistStringValue(preference("Drive disconnected").get()), "Disque d\xC3\xA9" "connect\xC3\xA9");
    EXPECT_NE(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).filePath().find(
                  "/root/Library/Preferences/com.zerva.drivestead.plist"),
              std::string::npos);

    // Too few arguments, or text that is not UTF-8: nothing written.
    sendRootCommand("Command_SetLocale", {});
    sendRootCommand("Command_AddTranslation", { "only key" });
    sendRootCommand("Command_SetLocale", { "\xff\xfe" });
    sendRootCommand("Command_AddTranslation", { "k", "\xC3" });
    EXPECT_EQ(platform::plistStringValue(preference("KZRLocale").get()), "fr");
    EXPECT_EQ(preference("only key"), nullptr);
    EXPECT_EQ(preference("k"), nullptr);
    EXPECT_FALSE(SetLocaleToPlist("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(DispatcherPreferencesTest, EnableLogsReadsALeadingInteger)
{
    const struct {
        const char* text;
        bool stored;
    } cases[] = {
        { "1", true }, { " 1", true }, { "+1", true }, { "01", true }, { "1abc", true }, { "0", false },
        { "2", false }, { "yes", false }, { "", false }, { "-1", false }, { "99999999999999999999999", false },
    };
    for (const auto& test : cases) {
        sendRootCommand("Command_EnableLogs", { test.text });
        EXPECT_EQ(platform::plistBoolValue(preference("KZREnableLogs").get(), !test.stored), test.stored) << test.text;
        EXPECT_EQ(ZVIsTraceEnabled(), test.stored) << test.text;
    }
    ZVEnableTrace(false);
}
