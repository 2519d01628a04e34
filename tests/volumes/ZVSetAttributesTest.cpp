/*
 * Exercises ZVSetAttributesOfItemAtPath, which gives an owner, a group and permission bits to an
 * item and, for a folder, to what lies below it. The fixture builds a tree and a sibling folder
 * that the tree's links lead to; a test then calls the function and reads the results back through
 * lstat, so a link is judged by itself and not by its target. The outside files carry mode 0640,
 * which no test asks for, so a change that went through a link shows up.
 */
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include "tests/support/Sandbox.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::writeFile;

namespace {

// The effective user needs an entry in the user database. The name is copied into a string at once
// because getpwuid may reuse its record on the next call.
std::string currentUserName() { return getpwuid(geteuid())->pw_name; }
std::string currentGroupName() { return getgrgid(getegid())->gr_name; }

struct stat linkStatus(const std::string& path)
{
    // Zeroed so that a failed lstat, which is reported below but doesn't end the test, still
    // yields defined values.
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600 for a
// plain file becomes 0600.
mode_t permissionsOf(const std::string& path) { return linkStatus(path).st_mode & 07777; }

// A tree with files on three levels, a link to a file outside the tree and a link to a folder
// outside it; everything starts with mode 0600 (folders 0700).
class AttributesTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder, so the tests of this fixture don't see each
        // other's changes.
        base = Sandbox::current().folder() + "/attributes-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tree = base + "/tree";
        outside = base + "/outside";
        for (const char* file : { "/a", "/sub/b", "/sub/deeper/c" })
            writeFile(tree + file, "x", 0600);
        writeFile(outside + "/secret", "s", 0640);
        writeFile(outside + "/folder/inner", "i", 0640);
        fs::permissions(outside + "/folder", fs::perms(0750));
        fs::create_symlink(outside + "/secret", tree + "/sub/link-to-file");
        fs::create_symlink(outside + "/folder", tree + "/sub/link-to-folder");
        // Set explicitly because the mode a new folder gets depends on the umask.
        for (const char* folder : { "", "/sub", "/sub/deeper" })
            fs::permissions(tree + folder, fs::perms(0700));
    }

    // Owner and group are those of whoever ran the test, since that user created the outside
    // items.
    void expectOutsideUntouched(uid_t owner, gid_t group)
    {
        for (const std::string& path : { outside + "/secret", outside + "/folder/inner" }) {
            EXPECT_EQ(permissionsOf(path), 0640u) << path;
            EXPECT_EQ(linkStatus(path).st_uid, owner) << path;
            EXPECT_EQ(linkStatus(path).st_gid, group) << path;
        }
        EXPECT_EQ(permissionsOf(outside + "/folder"), 0750u);
    }

    std::string base, tree, outside;
};

}  // namespace

TEST_F(AttributesTree, AppliesToEveryItemAndLeavesLinkedItemsOutsideUntouched)
{
    ASSERT_TRUE(ZVSetAttributesOfItemAtPath(tree, { currentUserName(), currentGroupName(), 0750 }));

    // The links are left out here, as permissionsOf would read the mode of the link itself.
    for (const char* item : { "", "/a", "/sub", "/sub/b", "/sub/deeper", "/sub/deeper/c" }) {
        EXPECT_EQ(permissionsOf(tree + item), 0750u) << item;
        EXPECT_EQ(linkStatus(tree + item).st_uid, geteuid()) << item;
        EXPECT_EQ(linkStatus(tree + item).st_gid, getegid()) << item;
    }
    EXPECT_TRUE(S_ISLNK(linkStatus(tree + "/sub/link-to-file").st_mode));
    EXPECT_TRUE(S_ISLNK(linkStatus(tree + "/sub/link-to-folder").st_mode));
    expectOutsideUntouched(geteuid(), getegid());
}

TEST_F(AttributesTree, OwnerChangeAsRootStaysInsideTheTree)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a user named nobody";
    const group* nobodyGroup = getgrgid(nobody->pw_gid);
    ASSERT_NE(nobodyGroup, nullptr);
    // The ids are copied because later user and group lookups may overwrite the records behind
    // these pointers.
    const uid_t nobodyId = nobody->pw_uid;
    const gid_t nobodyGroupId = nobodyGroup->gr_gid;

    ASSERT_TRUE(ZVSetAttributesOfItemAtPath(tree, { "nobody", std::string(nobodyGroup->gr_name), std::nullopt }));

    // Here the links are included: lstat must show the new owner on the link itself, while the
    // final check shows the targets kept theirs.
    for (const char* item : { "", "/a", "/sub/deeper/c", "/sub/link-to-file", "/sub/link-to-folder" }) {
        EXPECT_EQ(linkStatus(tree + item).st_uid, nobodyId) << item;
        EXPECT_EQ(linkStatus(tree + item).st_gid, nobodyGroupId) << item;
    }
    // No mode was passed, so the starting 0600 must survive the change of owner.
    EXPECT_EQ(permissionsOf(tree + "/a"), 0600u);
    expectOutsideUntouched(0, getegid());
}

TEST_F(AttributesTree, ALinkGivenAsThePathIsChangedItselfNotItsTarget)
{
    // A trailing slash normally makes the system resolve a link to its folder, so the path must
    // lose it before the item is examined.
    ASSERT_TRUE(ZVSetAttributesOfItemAtPath(tree + "/sub/link-to-folder/", { currentUserName(), currentGroupName(), 0777 }));
    ASSERT_TRUE(ZVSetAttributesOfItemAtPath(tree + "/sub/link-to-file", { std::nullopt, std::nullopt, 0777 }));
    expectOutsideUntouched(geteuid(), getegid());
}

TEST_F(AttributesTree, AppliesToAPlainFile)
{
    EXPECT_TRUE(ZVSetAttributesOfItemAtPath(tree + "/sub/b", { std::nullopt, std::nullopt, 0644 }));
    EXPECT_EQ(permissionsOf(tree + "/sub/b"), 0644u);
    EXPECT_EQ(permissionsOf(tree + "/a"), 0600u);
}

TEST_F(AttributesTree, AnswersNoAndChangesNothingForBadInput)
{
    fs::create_symlink(base + "/nowhere", tree + "/dangling");
    const struct {
        std::string path;
        ZVItemAttributes attributes;
    } cases[] = {
        { base + "/missing", { std::nullopt, std::nullopt, 0755 } },
        { tree + "/dangling", { std::nullopt, std::nullopt, 0755 } },
        { "", { std::nullopt, std::nullopt, 0755 } },
        { tree, { "no-such-user-zerva", std::nullopt, 0755 } },
        { tree, { std::nullopt, "no-such-group-zerva", 0755 } },
        { tree, { std::nullopt, std::nullopt, 0100755 } },
    };
    // Each bad name comes with a valid 0755, so setting the mode before looking up the name would
    // show on the tree. The last case has a bit beyond 07777 (0100755 holds 0100000) and must be
    // refused, not masked.
    for (const auto& item : cases) {
        EXPECT_FALSE(ZVSetAttributesOfItemAtPath(item.path, item.attributes)) << item.path;
        EXPECT_EQ(permissionsOf(tree), 0700u);
        EXPECT_EQ(permissionsOf(tree + "/a"), 0600u);
    }
}

TEST_F(AttributesTree, AFailedChangeAnswersNoAndStopsTheWalk)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may give any item to any group";
    // A group this user is not a member of: changing the first item fails, so nothing changes.
    const group* other = getgrgid(0);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(ZVSetAttributesOfItemAtPath(tree, { std::nullopt, std::string(other->gr_name), 0755 }));
    for (const char* item : { "/a", "/sub/b" })
        EXPECT_EQ(permissionsOf(tree + item), 0600u) << item;
    // Still 0700 although 0755 was asked for, so on each item the mode may only be set once the
    // group change has succeeded.
    EXPECT_EQ(permissionsOf(tree), 0700u);
}
