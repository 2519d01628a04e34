/*
 * Stores preference values in property list files under the sandbox's home or root folder and
 * checks what is on disk afterwards. Values go in through setValuePlist and come back through
 * valuePlist, from the same object or from a second one for the same domain, so the file is the
 * state they share. The later cases put something else at the file's path, or hold the lock beside
 * it, and check that nothing already there is lost.
 */
#include "platform/FileLock.h"
#include "platform/PreferenceDomain.h"
#include "tests/support/Sandbox.h"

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
    EXPECT_EQ(domain.valuePlist("missing"), nullptr);
    ASSERT_TRUE(domain.setValuePlist("key", platform::plistNewString("value").get()));
    ASSERT_TRUE(domain.setValuePlist("flag", platform::plistNewBool(true).get()));
    // Values found through a second object cannot have been kept in the first one alone.
    PreferenceDomain again("com.zerva.test", PreferenceUser::Any);
    EXPECT_EQ(platform::plistStringValue(again.valuePlist("key").get()), "value");
    EXPECT_TRUE(platform::plistBoolValue(again.valuePlist("flag").get(), false));
    // A null value removes the key. The older object, which set it, must notice, so it may not
    // answer from what it wrote earlier.
    ASSERT_TRUE(again.setValuePlist("key", nullptr));
    EXPECT_EQ(domain.valuePlist("key"), nullptr);
}

TEST(PreferenceDomain, UnreadableFileIsMovedAsideNotOverwritten)
{
    PreferenceDomain domain("com.zerva.broken", PreferenceUser::Current);
    testing_support::writeFile(domain.filePath(), "this is no property list");
    // Unparsable content yields an empty dictionary, not null, so callers can go on from it.
    const platform::PlistPtr content = domain.readPlist();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(plist_dict_get_size(content.get()), 0u);
    EXPECT_EQ(testing_support::readFile(domain.filePath() + ".unreadable"), "this is no property list");
}

TEST(PreferenceDomain, FolderInPlaceOfTheFileReadsAsEmptyAndIsKept)
{
    PreferenceDomain domain("com.zerva.folder", PreferenceUser::Current);
    // The nested folder lets the last check tell the original folder, moved whole, from a new
    // empty one.
    std::filesystem::create_directories(domain.filePath() + "/inside");
    EXPECT_EQ(domain.valuePlist("key"), nullptr);
    ASSERT_TRUE(domain.setValuePlist("key", platform::plistNewString("value").get()));
    EXPECT_EQ(platform::plistStringValue(domain.valuePlist("key").get()), "value");
    EXPECT_TRUE(std::filesystem::is_directory(domain.filePath() + ".unreadable/inside"));
}

TEST(PreferenceDomain, AWriteWhoseLockIsNotTakenInTimeIsRefusedAndChangesNothing)
{
    PreferenceDomain domain("com.zerva.busy", PreferenceUser::Any);
    ASSERT_TRUE(domain.setValuePlist("key", platform::plistNewString("before").get()));
    const std::string before = testing_support::readFile(domain.filePath());
    // Holder lives to the end of the test, so the write below cannot get the lock. Both takers are
    // in one process, so the lock must exclude those too.
    const platform::ExclusiveFileLock holder(domain.filePath() + ".lock");
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(domain.setValuePlist("key", platform::plistNewString("after").get()));
    EXPECT_EQ(testing_support::readFile(domain.filePath()), before);
}
