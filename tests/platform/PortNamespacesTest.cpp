#include "platform/PortNamespaces.h"

#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using platform::PortNamespaceLayout;

namespace {

constexpr uid_t kOtherUser = 65534;

// A layout of fresh folders in the sandbox, standing in for the system's ports and runtime folders.
PortNamespaceLayout sandboxLayout(const std::string& name)
{
    const std::string base = Sandbox::current().folder() + "/" + name;
    std::filesystem::create_directories(base + "/ports");
    std::filesystem::create_directories(base + "/run-user");
    return { base + "/ports", base + "/run-user" };
}

// Makes folder (and its parents), owned by owner when this process may give it away.
bool makeFolderOf(const std::string& folder, uid_t owner)
{
    std::filesystem::create_directories(folder);
    return owner == geteuid() || lchown(folder.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

}  // namespace

// The runtime form only for a runtime folder that really is the user's; "user-<uid>" otherwise,
// and always under a private root (no runtime folders in the layout).
TEST(PortNamespaces, AUsersNamespaceIsItsRuntimeFolderOnlyWhenThatFolderIsItsOwn)
{
    const uid_t me = geteuid();
    const PortNamespaceLayout layout = sandboxLayout("choice");
    const std::string mine = layout.runtimeFolders + "/" + std::to_string(me);
    const std::string ports = layout.portsFolder;

    EXPECT_EQ(platform::userNamespaceFolder(me, layout), ports + "/user-" + std::to_string(me)) << "no runtime folder";
    ASSERT_TRUE(makeFolderOf(mine, me));
    EXPECT_EQ(platform::userNamespaceFolder(me, layout), mine + "/zerva");
    EXPECT_EQ(platform::userNamespaceFolder(me, { ports, "" }), ports + "/user-" + std::to_string(me)) << "private root";
    EXPECT_EQ(platform::systemNamespaceFolder(layout), ports + "/system");

    const std::string linked = layout.runtimeFolders + "/" + std::to_string(me + 1);
    std::filesystem::create_directory_symlink(mine, linked);
    EXPECT_EQ(platform::userNamespaceFolder(me + 1, layout), ports + "/user-" + std::to_string(me + 1)) << "a link";

    if (me != 0)
        GTEST_SKIP() << "only root can make a runtime folder of another user";
    ASSERT_TRUE(makeFolderOf(layout.runtimeFolders + "/" + std::to_string(kOtherUser), 0));
    EXPECT_EQ(platform::userNamespaceFolder(kOtherUser, layout), ports + "/user-" + std::to_string(kOtherUser))
        << "a runtime folder of another owner";
}

// When another user holds "user-<uid>", the user's namespace is their first private folder by name;
// what is not a real folder of the user is passed over, and "user-<uid>" of their own comes first.
TEST(PortNamespaces, WhenAnotherUserHoldsTheUsualFolderTheFirstPrivateFolderOfTheUserIsTheNamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make folders of another user";
    const uid_t me = geteuid();
    const PortNamespaceLayout layout = sandboxLayout("private");
    const std::string mine = layout.portsFolder + "/user-" + std::to_string(me);
    ASSERT_TRUE(makeFolderOf(mine, kOtherUser));
    EXPECT_EQ(platform::userNamespaceFolder(me, layout), mine) << "none of its own yet";

    ASSERT_TRUE(makeFolderOf(mine + ".c", me));
    ASSERT_TRUE(makeFolderOf(mine + ".b", me));
    ASSERT_TRUE(makeFolderOf(mine + ".a", kOtherUser));                   // planted by another user
    std::filesystem::create_directory_symlink(mine + ".b", mine + ".0");  // a link to a folder of the user
    { std::ofstream file(mine + ".1"); }                                  // not a folder
    ASSERT_TRUE(makeFolderOf(layout.portsFolder + "/user-" + std::to_string(kOtherUser) + ".0", me));
    EXPECT_EQ(platform::userNamespaceFolder(me, layout), mine + ".b");
    EXPECT_EQ(platform::userNamespaceFolder(kOtherUser, layout), layout.portsFolder + "/user-" + std::to_string(kOtherUser))
        << "a private-looking name of one user is no namespace of another";

    std::filesystem::remove(mine);
    ASSERT_TRUE(makeFolderOf(mine, me));
    EXPECT_EQ(platform::userNamespaceFolder(me, layout), mine) << "the usual folder, once it is the user's own";
}

// Making the namespace when something else stands at "user-<uid>": a private folder, owner only,
// made once and found again by every later call; what stands there is left as it is.
TEST(PortNamespaces, APrivateFolderIsMadeOnceWhenTheUsualPlaceIsTaken)
{
    const CaseSandbox sandbox;
    const std::string ports = platform::systemPath("/var/run/zerva");
    std::filesystem::create_directories(ports);
    const std::string usual = ports + "/user-" + std::to_string(geteuid());
    { std::ofstream planted(usual); }

    std::string problem;
    const std::string folder = platform::prepareUserNamespaceFolder(problem);
    ASSERT_FALSE(folder.empty()) << problem;
    EXPECT_EQ(folder.rfind(usual + ".", 0), 0u) << folder;
    EXPECT_EQ(platform::namespaceFolderProblem(folder, geteuid()), "");
    struct stat status {};
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::prepareUserNamespaceFolder(problem), folder);
    EXPECT_EQ(platform::userNamespaceFolder(geteuid()), folder);
    EXPECT_TRUE(std::filesystem::is_regular_file(usual));
    EXPECT_EQ(testing_support::entriesStartingWith(ports, std::filesystem::path(usual).filename().string() + ".").size(), 1u);
}

// Whose a socket is, by its folder: each row a socket's place and the user it belongs to (-1: nobody's).
TEST(PortNamespaces, ASocketBelongsToTheOwnerOfTheNamespaceFolderItLiesIn)
{
    const uid_t me = geteuid();
    const uid_t other = me == 0 ? kOtherUser : me + 1;
    const PortNamespaceLayout layout = sandboxLayout("owners");
    const std::string ports = layout.portsFolder;
    const std::string runtime = layout.runtimeFolders;
    const std::string meText = std::to_string(me);
    const std::string otherText = std::to_string(other);
    const bool root = me == 0;
    ASSERT_TRUE(makeFolderOf(ports + "/user-" + meText, me));
    ASSERT_TRUE(makeFolderOf(ports + "/system", me));
    ASSERT_TRUE(makeFolderOf(runtime + "/" + meText + "/zerva", me));
    ASSERT_TRUE(makeFolderOf(ports + "/user-" + otherText, me));  // made by this user for the other one
    ASSERT_TRUE(makeFolderOf(ports + "/user-" + meText + ".t0ken", me));
    ASSERT_TRUE(makeFolderOf(ports + "/user-" + meText + ".", me));
    ASSERT_TRUE(makeFolderOf(ports + "/user-" + otherText + ".t0ken", me));
    if (root) {
        ASSERT_TRUE(makeFolderOf(ports + "/user-" + std::to_string(other + 1), other + 1));
        ASSERT_TRUE(makeFolderOf(ports + "/user-" + std::to_string(other + 1) + ".t0ken", other + 1));
        ASSERT_TRUE(makeFolderOf(runtime + "/" + otherText + "/zerva", other));  // runtime folder the other's,
        ASSERT_TRUE(makeFolderOf(runtime + "/" + otherText, 0));                  // but not its parent
    }

    struct Row {
        std::string path;
        long owner;
        const char* why;
    };
    std::vector<Row> rows {
        { ports + "/user-" + meText + "/sock", long(me), "its own user-<uid>" },
        { ports + "/system/sock", long(me), "system: its owner" },
        { runtime + "/" + meText + "/zerva/sock", long(me), "its own runtime folder" },
        { ports + "/user-" + otherText + "/sock", -1, "user-<uid> made by someone else" },
        { ports + "/user-0" + meText + "/sock", -1, "a second spelling" },
        { ports + "/user-" + meText + ".t0ken/sock", long(me), "a private folder of its own" },
        { ports + "/user-" + meText + "./sock", -1, "a private folder's name without a token" },
        { ports + "/user-" + otherText + ".t0ken/sock", -1, "a private folder made by someone else" },
        { ports + "/user-0" + meText + ".t0ken/sock", -1, "a private folder's second spelling" },
        { ports + "/sock", -1, "not in a namespace" },
        { ports + "/user-" + meText + "/../elsewhere", -1, "outside by .." },
        { runtime + "/" + meText + "/sock", -1, "beside the namespace in the runtime folder" },
        { runtime + "/" + meText + "/other/sock", -1, "another folder of the runtime folder" },
    };
    if (root) {
        rows.push_back({ ports + "/user-" + std::to_string(other + 1) + "/sock", long(other + 1), "another user's own" });
        rows.push_back({ ports + "/user-" + std::to_string(other + 1) + ".t0ken/sock", long(other + 1),
                         "another user's own private folder" });
        rows.push_back({ runtime + "/" + otherText + "/zerva/sock", -1, "a runtime folder not of that user" });
    }
    for (const Row& row : rows) {
        const std::optional<uid_t> owner = platform::namespaceOwnerOfSocket(row.path, layout);
        EXPECT_EQ(owner ? long(*owner) : -1L, row.owner) << row.why << ": " << row.path;
    }
    EXPECT_EQ(platform::namespaceOwnerOfSocket(runtime + "/" + meText + "/zerva/sock", { ports, "" }), std::nullopt)
        << "no runtime folders under a private root";
}

TEST(PortNamespaces, AFolderCountsOnlyAsARealFolderOfItsUser)
{
    const std::string base = Sandbox::current().folder() + "/problems";
    std::filesystem::create_directories(base + "/folder");
    std::filesystem::create_directory_symlink(base + "/folder", base + "/link");
    EXPECT_EQ(platform::namespaceFolderProblem(base + "/folder", geteuid()), "");
    EXPECT_EQ(platform::namespaceFolderProblem(base + "/link", geteuid()), base + "/link is not a folder");
    EXPECT_EQ(platform::namespaceFolderProblem(base + "/none", geteuid()), base + "/none is missing");
    EXPECT_EQ(platform::namespaceFolderProblem(base + "/folder", geteuid() + 1),
              base + "/folder belongs to user " + std::to_string(geteuid()) + ", not to user " + std::to_string(geteuid() + 1));
}

// The users found without reading the ports folder: the runtime folders and the accounts whose
// "user-<uid>" is theirs, one status call each, whatever else the ports folder holds; a change there
// names a user by the entry made or touched, one status call per name of a user not known yet, and a
// program's touch of its folder names its user in the folder that is watched.
TEST(PortNamespaces, UsersAreFoundByTheirOwnNamesNeverByListingThePortsFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make folders of other users";
    const PortNamespaceLayout layout = sandboxLayout("found");
    const std::string ports = layout.portsFolder + "/";
    for (uid_t planted = 1; planted <= 2000; ++planted)  // another user's names, none of them a namespace
        ASSERT_TRUE(makeFolderOf(ports + "user-" + std::to_string(planted), kOtherUser));
    ASSERT_TRUE(makeFolderOf(ports + "user-4242", 4242));
    ASSERT_TRUE(makeFolderOf(ports + "user-4243.t0ken", 4243));  // private folders are found by changes
    ASSERT_TRUE(makeFolderOf(layout.runtimeFolders + "/4244", 4244));
    ASSERT_TRUE(makeFolderOf(layout.runtimeFolders + "/4245", kOtherUser));
    const auto knownNone = [](uid_t) { return false; };

    const platform::NamespaceUsers atStart = platform::usersWithNamespaceFolders(knownNone, { 4242, 4243, 7, 4242 }, layout);
    EXPECT_EQ(atStart.users, (std::vector<uid_t> { 4244, 4242 }));
    EXPECT_EQ(atStart.statusCalls, 2u + 3u) << "the two runtime folders, then each account once";
    EXPECT_EQ(platform::usersWithNamespaceFolders(knownNone, { 4242 }, { layout.portsFolder, "" }).users,
              (std::vector<uid_t> { 4242 }))
        << "no runtime folders under a private root";

    platform::FolderEvents changes = platform::namespaceFolderEvents(layout);
    ASSERT_GE(changes.descriptor(), 0);
    ASSERT_TRUE(makeFolderOf(ports + "user-4246", 4246));
    ASSERT_TRUE(platform::announceNamespaceFolder(ports + "user-4243.t0ken", layout));
    ASSERT_TRUE(platform::announceNamespaceFolder(layout.runtimeFolders + "/4244/zerva", layout));
    std::vector<platform::FolderEvents::Entry> entries;
    for (platform::FolderEvents::Batch batch = changes.read(); !batch.entries.empty(); batch = changes.read())
        entries.insert(entries.end(), batch.entries.begin(), batch.entries.end());
    const platform::NamespaceUsers named = platform::usersNamedBy(entries, [](uid_t uid) { return uid == 4244; }, layout);
    EXPECT_EQ(named.users, (std::vector<uid_t> { 4246, 4243 }));
    EXPECT_LE(named.statusCalls, 3u) << "user-4246 made, then given to its user; user-4243.t0ken touched";

    struct Row {
        std::size_t folder;
        std::string name;
        std::vector<uid_t> users;
        std::size_t statusCalls;
        const char* why;
    };
    const std::vector<Row> rows {
        { 0, "user-4242", { 4242 }, 1, "its own folder" },
        { 0, "user-4243.t0ken", { 4243 }, 1, "its own private folder" },
        { 0, "user-04242", {}, 0, "a second spelling: no call" },
        { 0, "user-4242.", {}, 0, "a private name without a token: no call" },
        { 0, "system", {}, 0, "not a user's name: no call" },
        { 0, "user-17", {}, 1, "planted by another user" },
        { 0, "user-4244", {}, 0, "a known user: no call" },
        { 1, "4244", {}, 0, "a known user's runtime folder: no call" },
        { 1, "4245", {}, 1, "a runtime folder of another owner" },
        { 1, "user-4242", {}, 0, "a ports folder's name among the runtime folders" },
    };
    const auto known = [](uid_t uid) { return uid == 4244; };
    for (const Row& row : rows) {
        const platform::NamespaceUsers found = platform::usersNamedBy({ { row.folder, row.name } }, known, layout);
        EXPECT_EQ(found.users, row.users) << row.why;
        EXPECT_EQ(found.statusCalls, row.statusCalls) << row.why;
    }
    EXPECT_EQ(platform::usersNamedBy({ { 0, "user-17" }, { 0, "user-17" }, { 0, "user-4242" }, { 0, "user-4242.x" } }, known, layout)
                  .statusCalls,
              2u)
        << "a name repeated, and a user found already, cost nothing more";
}
