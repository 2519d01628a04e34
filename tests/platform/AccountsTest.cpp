/*
 * Looks up users and groups by name and by id, and home folders by either, and compares the
 * answers with the system's account database. Lookups that find nothing must answer nullopt.
 */
#include "platform/Accounts.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace platform;

TEST(Accounts, FindsRootAndTheRootGroupBothWays)
{
    EXPECT_EQ(userNameOf(0), "root");
    EXPECT_EQ(userIdOf("root"), 0u);
    // The group's name is asked for, not written out, because group 0 is called root on some
    // systems and wheel on others.
    const auto rootGroup = groupNameOf(0);
    ASSERT_TRUE(rootGroup);
    EXPECT_EQ(groupIdOf(*rootGroup), 0u);
}

TEST(Accounts, AnswersNothingForAnUnknownNameOrId)
{
    EXPECT_EQ(userIdOf("no-such-user-kzr"), std::nullopt);
    EXPECT_EQ(groupIdOf("no-such-group-kzr"), std::nullopt);
    EXPECT_EQ(userIdOf(""), std::nullopt);
    EXPECT_EQ(userNameOf(3999999999u), std::nullopt);
    EXPECT_EQ(groupNameOf(3999999999u), std::nullopt);
    EXPECT_EQ(homeFolderOf(3999999999u), std::nullopt);
    EXPECT_EQ(homeFolderOf(std::string("no-such-user-kzr")), std::nullopt);
}

TEST(Accounts, HomeFolderIsTheDatabaseEntryOfTheUser)
{
    // getpwuid returns storage that a later lookup may overwrite, so name and home are copied
    // before the functions under test run.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string name = entry->pw_name;
    const std::string home = entry->pw_dir;
    EXPECT_EQ(homeFolderOf(getuid()), home);
    EXPECT_EQ(homeFolderOf(name), home);
    EXPECT_EQ(userNameOf(getuid()), name);
    EXPECT_EQ(userIdOf(name), getuid());
}
