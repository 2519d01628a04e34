#include "PreferenceDomain.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::PreferenceDomain;
using platform::PreferenceUser;

TEST(PreferenceDomain, DomainsLiveInTheUserOrTheSystemFolder)
{
    EXPECT_EQ(PreferenceDomain("a.b", PreferenceUser::Current).filePath(), Sandbox::current().home() + "/Library/Preferences/a.b.plist");
    EXPECT_EQ(PreferenceDomain("a.b", PreferenceUser::Any).filePath(), Sandbox::current().root() + "/Library/Preferences/a.b.plist");
}

TEST(PreferenceDomain, WritesAndReadsValues)
{
    PreferenceDomain domain("com.zerva.test", PreferenceUser::Any);
    EXPECT_EQ(domain.value("missing"), nullptr);
    PList::String text("value");
    ASSERT_TRUE(domain.setValue("key", &text));
    PList::Boolean yes(true);
    ASSERT_TRUE(domain.setValue("flag", &yes));
    PreferenceDomain again("com.zerva.test", PreferenceUser::Any);
    EXPECT_EQ(platform::plistString(again.value("key").get()), "value");
    EXPECT_TRUE(platform::plistBool(again.value("flag").get(), false));
    ASSERT_TRUE(again.setValue("key", nullptr));
    EXPECT_EQ(domain.value("key"), nullptr);
}

TEST(PreferenceDomain, UnreadableFileIsMovedAsideNotOverwritten)
{
    PreferenceDomain domain("com.zerva.broken", PreferenceUser::Current);
    testing_support::writeFile(domain.filePath(), "this is no property list");
    const auto content = domain.read();
    EXPECT_TRUE(content->Begin() == content->End());
    EXPECT_EQ(testing_support::readFile(domain.filePath() + ".unreadable"), "this is no property list");
}

TEST(PreferenceDomain, FolderInPlaceOfTheFileReadsAsEmptyAndIsKept)
{
    PreferenceDomain domain("com.zerva.folder", PreferenceUser::Current);
    std::filesystem::create_directories(domain.filePath() + "/inside");
    EXPECT_EQ(domain.value("key"), nullptr);
    PList::String text("value");
    ASSERT_TRUE(domain.setValue("key", &text));
    EXPECT_EQ(platform::plistString(domain.value("key").get()), "value");
    EXPECT_TRUE(std::filesystem::is_directory(domain.filePath() + ".unreadable/inside"));
}
