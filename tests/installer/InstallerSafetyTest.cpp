// A symbolic link planted where the tool works (the support folder is writable by everyone) must
// never make it copy over, change or remove an item elsewhere; a folder that another user made or
// may write in never receives root's programs; the launch folder is always root's and sticky; what
// another user put where one of the tool's own folders goes is set aside whole, never removed or
// walked, and the installation goes on.

#include "InstallerFixture.h"

#include "launcher/mac/LauncherClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include "tests/support/WaitFor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using testing_support::kNobody;

// What a victim item looked like: kind, owner, group, mode and content.
std::string describe(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    if (S_ISREG(info.st_mode))
        text += " " + testing_support::readFile(path);
    if (S_ISDIR(info.st_mode))
        for (const auto& entry : fs::directory_iterator(path))
            text += " [" + entry.path().filename().string() + " " + describe(entry.path().string()) + "]";
    return text;
}

}  // namespace

class InstallerPlantedLinkTest : public InstallerFixture {
protected:
    // A victim item outside the system root for each component, and a link to it at the
    // component's destination; answers the victims' descriptions.
    std::vector<std::string> plantLinksAtEveryDestination()
    {
        fs::create_directories(rooted("/Library/Application Support/Zerva/Drivestead"));
        std::vector<std::string> descriptions;
        for (const KZRComponent& component : components()) {
            const std::string victim = victimFor(component);
            if (fs::is_directory(payloadItem(component.path))) {
                testing_support::writeFile(victim + "/precious", "keep me", 0600);
                fs::permissions(victim, fs::perms::owner_all);
            } else {
                testing_support::writeFile(victim, "keep me", 0600);
            }
            if (geteuid() == 0) {
                EXPECT_EQ(lchown(victim.c_str(), kNobody, kNobody), 0);
                if (fs::is_directory(victim)) {
                    EXPECT_EQ(lchown((victim + "/precious").c_str(), kNobody, kNobody), 0);
                }
            }
            fs::create_symlink(victim, rooted(component.path));
            descriptions.push_back(describe(victim));
        }
        return descriptions;
    }
    std::string victimFor(const KZRComponent& component) const { return folder() + "/victims/" + component.id; }
};

TEST_F(InstallerPlantedLinkTest, InstallReplacesPlantedLinksAndLeavesTheirTargetsAlone)
{
    SKIP_UNLESS_ROOT();
    const std::vector<std::string> before = plantLinksAtEveryDestination();

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1");
    for (size_t index = 0; index < components().size(); ++index) {
        const KZRComponent& component = components()[index];
        EXPECT_EQ(describe(victimFor(component)), before[index]) << component.id;
        const auto installed = status(rooted(component.path));
        ASSERT_TRUE(installed) << component.id;
        EXPECT_FALSE(S_ISLNK(installed->st_mode)) << component.id;
        EXPECT_TRUE(KZRInstallation::sharedInstaller().isFileAtPath(
            component.path, component.user, component.group, component.permissions))
            << component.id;
    }
}

TEST_F(InstallerPlantedLinkTest, UninstallRemovesPlantedLinksAndLeavesTheirTargetsAlone)
{
    const std::vector<std::string> before = plantLinksAtEveryDestination();

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1");
    for (size_t index = 0; index < components().size(); ++index) {
        const KZRComponent& component = components()[index];
        EXPECT_EQ(describe(victimFor(component)), before[index]) << component.id;
        EXPECT_FALSE(status(rooted(component.path))) << component.id;
    }
}

TEST_F(InstallerPlantedLinkTest, ALinkedSupportFolderIsNeverWrittenThrough)
{
    SKIP_UNLESS_ROOT();
    for (const char* linked : { "/Library/Application Support/Zerva", "/Library/Application Support/Zerva/Drivestead" }) {
        SCOPED_TRACE(linked);
        fs::remove_all(rooted("/Library/Application Support/Zerva"));
        const std::string victim = folder() + "/victim-folder";
        fs::remove_all(victim);
        fs::create_directories(victim);
        fs::permissions(victim, fs::perms::owner_all);
        if (std::string(linked).ends_with("Drivestead"))
            fs::create_directories(rooted("/Library/Application Support/Zerva"));
        fs::create_symlink(victim, rooted(linked));

        const InstallerRun result = run("install");
        EXPECT_EQ(result.output, "0");
        EXPECT_NE(result.log.find("Copied zerva_kz_service : 0"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(victim));
        EXPECT_EQ(status(victim)->st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_symlink(rooted(linked)));
    }
}

TEST_F(InstallerPlantedLinkTest, UninstallDoesNotEraseThroughALinkedFolder)
{
    placeAllComponents();
    const std::string victim = folder() + "/victim-folder";
    fs::create_directories(victim);
    testing_support::writeFile(victim + "/zerva_kz_service", "keep me");
    fs::remove_all(rooted("/Library/Application Support/Zerva/Drivestead"));
    fs::create_symlink(victim, rooted("/Library/Application Support/Zerva/Drivestead"));

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "0");
    EXPECT_NE(result.log.find("1 Erased zerva_kz_service : 0"), std::string::npos);
    EXPECT_EQ(testing_support::readFile(victim + "/zerva_kz_service"), "keep me");
}

// ---- Folders of other users on the way -----------------------------------------------------------

namespace {

// A folder that another user could change, standing at a level of a component's path before the
// installation.
struct PlantedFolderCase {
    const char* name;
    const char* level;            // the folder's fixed path
    bool byNobody;                // made by the other user; else made by root with mode
    mode_t mode;
    gid_t group;
    const char* reason;           // the refusal's reason in the log
    const char* failedComponent;  // the first component that is not put in place
};

void PrintTo(const PlantedFolderCase& value, std::ostream* stream)
{
    *stream << value.name;
}

constexpr const char* kOtherUsers = "it belongs to user 65534";
constexpr const char* kWritableByOthers = "users other than its owner may write in it";

}  // namespace

class InstallerPlantedFolderTest : public InstallerFixture, public testing::WithParamInterface<PlantedFolderCase> {
protected:
    // Puts a folder at level as the case says, replacing the fixture's folder there. The other
    // user makes it in a drop folder open to everyone; it is then moved into place with its owner,
    // as if that user could write in the parent.
    void plant(const PlantedFolderCase& planted)
    {
        const std::string target = rooted(planted.level);
        fs::remove_all(target);
        fs::create_directories(fs::path(target).parent_path());
        if (!planted.byNobody) {
            fs::create_directory(target);
            ASSERT_EQ(chown(target.c_str(), 0, planted.group), 0);
            ASSERT_EQ(chmod(target.c_str(), planted.mode), 0);
            return;
        }
        const std::string drop = folder() + "/drop";
        fs::create_directories(drop);
        ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
        const std::string made = drop + "/planted";
        const int result = testing_support::runAsNobody([&] {
            return mkdir(made.c_str(), 0700) == 0 && chmod(made.c_str(), planted.mode) == 0 ? 0 : 1;
        });
        ASSERT_EQ(result, 0);
        ASSERT_EQ(rename(made.c_str(), target.c_str()), 0);
    }
};

TEST_P(InstallerPlantedFolderTest, RootsProgramsNeverGoWhereAnotherUserCanReplaceThem)
{
    SKIP_UNLESS_ROOT();
    const PlantedFolderCase& planted = GetParam();
    plant(planted);

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_NE(result.log.find("Refusing the folder " + rooted(planted.level) + ": " + planted.reason + "\n"),
        std::string::npos) << result.log;
    EXPECT_NE(result.log.find(std::string("Copied ") + planted.failedComponent + " : 0"), std::string::npos) << result.log;
    // Nothing of root's went into the folder: it holds what its maker put there, nothing.
    EXPECT_TRUE(fs::is_empty(rooted(planted.level)));
    for (const KZRComponent& component : components()) {
        if (component.path.rfind(std::string(planted.level) + "/", 0) == 0) {
            EXPECT_FALSE(status(rooted(component.path))) << component.id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, InstallerPlantedFolderTest,
    testing::Values(
        PlantedFolderCase { "Library", "/Library", true, 0755, 0, kOtherUsers, "zerva_kz_service" },
        PlantedFolderCase { "ApplicationSupport", "/Library/Application Support", true, 0755, 0, kOtherUsers, "zerva_kz_service" },
        PlantedFolderCase { "UsrLib", "/usr/lib", true, 0755, 0, kOtherUsers, "libjmUsbScsi" },
        PlantedFolderCase { "RootsOpenToAll", "/Library/Application Support/Zerva", false, 0777, 0, kWritableByOthers, "zerva_kz_service" },
        PlantedFolderCase { "RootsOpenToAGroup", "/Library/Application Support/Zerva/Drivestead", false, 0775, kNobody, kWritableByOthers, "zerva_kz_service" },
        PlantedFolderCase { "RootsStickyButNoSupportFolder", "/Library/LaunchAgents", false, 01777, 0, kWritableByOthers, "launcher_agent_plist" }),
    [](const testing::TestParamInfo<PlantedFolderCase>& info) { return info.param.name; });

TEST_F(InstallerPlantedLinkTest, AComponentWhoseFolderChangedHandsIsNotInPlace)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    const KZRComponent& service = KZRInstallation::component("zerva_kz_service");
    const KZRInstallation& installation = KZRInstallation::sharedInstaller();
    ASSERT_TRUE(installation.isFileAtPath(service.path, service.user, service.group, service.permissions));

    const std::string drivestead = rooted(kzr::kDrivesteadFolder);
    ASSERT_EQ(chown(drivestead.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(installation.isFileAtPath(service.path, service.user, service.group, service.permissions));
    // The folder is the other user's now: it is set aside whole and the installation made anew.
    const InstallerRun again = run("install");
    EXPECT_EQ(again.output, "1") << again.log;
    EXPECT_TRUE(installation.isFileAtPath(service.path, service.user, service.group, service.permissions));
    EXPECT_NE(again.log.find("Moved " + drivestead + " of user 65534 aside to Drivestead.of-user-65534-"),
        std::string::npos) << again.log;
}

// ---- The launch folder ---------------------------------------------------------------------------

namespace {

// What stands at the launch folder's place before the installation.
struct PlantedLaunchFolderCase {
    const char* name;
    const char* reason;  // the log's reason for replacing it
    std::function<void(const std::string& launchFolder, const std::string& elsewhere)> plant;
};

void PrintTo(const PlantedLaunchFolderCase& value, std::ostream* stream)
{
    *stream << value.name;
}

}  // namespace

class InstallerLaunchFolderTest : public InstallerFixture, public testing::WithParamInterface<PlantedLaunchFolderCase> {};

TEST_P(InstallerLaunchFolderTest, InstallMakesTheLaunchFolderRootsAndSticky)
{
    SKIP_UNLESS_ROOT();
    const std::string launchFolder = rooted(kLaunchFolder);
    const std::string elsewhere = folder() + "/elsewhere";
    fs::create_directories(elsewhere);
    testing_support::writeFile(elsewhere + "/keep", "keep me");
    fs::create_directories(rooted(kzr::kDrivesteadFolder));
    ASSERT_EQ(chmod(rooted(kzr::kDrivesteadFolder).c_str(), 01777), 0);
    if (GetParam().plant)
        GetParam().plant(launchFolder, elsewhere);

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1") << result.log;
    const auto made = status(launchFolder);
    ASSERT_TRUE(made);
    EXPECT_TRUE(S_ISDIR(made->st_mode));
    EXPECT_EQ(made->st_uid, 0u);
    EXPECT_EQ(made->st_mode & 07777, 01777u);
    EXPECT_TRUE(fs::is_empty(launchFolder));
    EXPECT_EQ(testing_support::readFile(elsewhere + "/keep"), "keep me");
    if (GetParam().reason) {
        EXPECT_NE(result.log.find("Replacing " + launchFolder + ": " + GetParam().reason), std::string::npos) << result.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, InstallerLaunchFolderTest,
    testing::Values(
        PlantedLaunchFolderCase { "Missing", nullptr, nullptr },
        PlantedLaunchFolderCase { "ALink", "it is a symbolic link",
            [](const std::string& launchFolder, const std::string& elsewhere) { fs::create_directory_symlink(elsewhere, launchFolder); } },
        PlantedLaunchFolderCase { "AnotherUsersFolder", "it belongs to user 65534",
            [](const std::string& launchFolder, const std::string&) {
                EXPECT_EQ(testing_support::runAsNobody([&] {
                    return mkdir(launchFolder.c_str(), 0755) == 0 && mkdir((launchFolder + "/inside").c_str(), 0755) == 0 ? 0 : 1;
                }), 0);
            } },
        PlantedLaunchFolderCase { "RootsClosedFolder", "its mode is 0755, not 1777",
            [](const std::string& launchFolder, const std::string&) { fs::create_directory(launchFolder); chmod(launchFolder.c_str(), 0755); } },
        PlantedLaunchFolderCase { "AFile", "it is not a folder",
            [](const std::string& launchFolder, const std::string&) { testing_support::writeFile(launchFolder, "x"); } }),
    [](const testing::TestParamInfo<PlantedLaunchFolderCase>& info) { return info.param.name; });

// ---- Another user's item where one of root's folders goes ----------------------------------------

namespace {

constexpr const char* kZerva = kzr::kApplicationSupportFolder;
constexpr const char* kDrivestead = kzr::kDrivesteadFolder;
constexpr int kDeepTreeLevels = 2000;

// Makes a tree of levels folders, each inside the one before, at path; one descriptor at a time.
bool makeDeepTree(const std::string& path, int levels)
{
    if (mkdir(path.c_str(), 0755) != 0)
        return false;
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level < levels && folder >= 0; ++level) {
        const int inside = mkdirat(folder, "d", 0755) == 0 ? openat(folder, "d", O_RDONLY | O_DIRECTORY) : -1;
        close(folder);
        folder = inside;
    }
    return folder >= 0 && close(folder) == 0;
}

// How many folders deep the tree at path goes, following the folders named "d".
int depthOf(const std::string& path)
{
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    int depth = 0;
    while (folder >= 0) {
        ++depth;
        const int inside = openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(folder);
        folder = inside;
    }
    return depth;
}

// The entries beside path named as set aside for the other user: "<name>.of-user-65534-...".
std::vector<std::string> setAsideBeside(const std::string& path)
{
    return testing_support::entriesStartingWith(fs::path(path).parent_path(), fs::path(path).filename().string() + ".of-user-65534-");
}

// How many items below folder belong to uid.
int itemsOf(uid_t uid, const std::string& folder)
{
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) == 0 && info.st_uid == uid)
            ++count;
    }
    return count;
}

void expectRootsOpenFolder(const std::string& path)
{
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_uid, 0u) << path;
    EXPECT_EQ(info.st_mode & 07777, 01777u) << path;
}

enum class PlantedKind { Folder, File, Link, DeepTree };

// An item of the other user standing where one of root's folders goes, before the installation.
struct SetAsideCase {
    const char* name;
    const char* place;        // the fixed path of root's folder
    const char* openFolders;  // the support folder down to which an earlier installation left root's open folders
    PlantedKind kind;
};

void PrintTo(const SetAsideCase& value, std::ostream* stream)
{
    *stream << value.name;
}

}  // namespace

class InstallerPlantedItemTest : public InstallerFixture {
protected:
    // Root's support folders, open to all, down to last (nothing: none), as an earlier
    // installation left them.
    void leaveOpenSupportFolders(const char* last)
    {
        if (!last)
            return;
        for (const char* path : { kZerva, kDrivestead }) {
            fs::create_directories(rooted(path));
            ASSERT_EQ(chmod(rooted(path).c_str(), 01777), 0);
            if (std::string(path) == last)
                return;
        }
    }

    // The other user makes an item of kind in a drop folder; it is then moved to place with its
    // owner. Answers its status.
    struct stat plant(PlantedKind kind, const char* place)
    {
        const std::string target = rooted(place);
        fs::create_directories(fs::path(target).parent_path());
        const std::string drop = folder() + "/drop";
        fs::create_directories(drop);
        EXPECT_EQ(chmod(drop.c_str(), 01777), 0);
        const std::string made = drop + "/planted";
        const std::string elsewhere = folder() + "/elsewhere";
        fs::create_directories(elsewhere);
        EXPECT_EQ(testing_support::runAsNobody([&] {
            switch (kind) {
            case PlantedKind::Folder:
                return mkdir(made.c_str(), 0755) == 0 && mkdir((made + "/inside").c_str(), 0755) == 0 ? 0 : 1;
            case PlantedKind::File:
                return close(open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0 ? 0 : 1;
            case PlantedKind::Link:
                return symlink(elsewhere.c_str(), made.c_str()) == 0 ? 0 : 1;
            case PlantedKind::DeepTree:
                return makeDeepTree(made, kDeepTreeLevels) ? 0 : 1;
            }
            return 1;
        }), 0);
        EXPECT_EQ(rename(made.c_str(), target.c_str()), 0);
        const auto planted = status(target);
        EXPECT_TRUE(planted);
        const struct stat missing {};
        return planted.value_or(missing);
    }

    // Root's support folders that stand closed (0755) now, as an administrator may leave them.
    std::vector<std::string> closedSupportFolders() const
    {
        std::vector<std::string> closed;
        for (const char* path : { kZerva, kDrivestead }) {
            const auto info = status(rooted(path));
            if (info && S_ISDIR(info->st_mode) && info->st_uid == 0 && (info->st_mode & 07777) == 0755)
                closed.emplace_back(path);
        }
        return closed;
    }

    // Every component is in place and root's folders are open, but those of closedBefore, which
    // an installation leaves closed.
    void expectInstalled(const std::vector<std::string>& closedBefore = {}) const
    {
        for (const KZRComponent& component : components()) {
            EXPECT_TRUE(KZRInstallation::sharedInstaller().isFileAtPath(
                component.path, component.user, component.group, component.permissions))
                << component.id;
        }
        for (const char* path : { kZerva, kDrivestead, kLaunchFolder }) {
            if (std::find(closedBefore.begin(), closedBefore.end(), path) == closedBefore.end()) {
                expectRootsOpenFolder(rooted(path));
                continue;
            }
            const auto info = status(rooted(path));
            ASSERT_TRUE(info) << path;
            EXPECT_EQ(info->st_uid, 0u) << path;
            EXPECT_EQ(info->st_mode & 07777, 0755u) << path << " stays closed";
        }
    }
};

class InstallerSetAsideTest : public InstallerPlantedItemTest, public testing::WithParamInterface<SetAsideCase> {};

TEST_P(InstallerSetAsideTest, AnotherUsersItemInRootsPlaceIsSetAsideWholeAndTheInstallationGoesOn)
{
    SKIP_UNLESS_ROOT();
    const SetAsideCase& planted = GetParam();
    leaveOpenSupportFolders(planted.openFolders);
    const struct stat before = plant(planted.kind, planted.place);
    // The folder that holds the planted item and no installation opened stays as it stood.
    const std::vector<std::string> closed = closedSupportFolders();

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "1") << result.log;
    expectInstalled(closed);
    // The other user's item, the same one, stands beside root's folder, still theirs.
    const std::vector<std::string> aside = setAsideBeside(rooted(planted.place));
    ASSERT_EQ(aside.size(), 1u) << result.log;
    const auto after = status(aside.front());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->st_ino, before.st_ino);
    EXPECT_EQ(after->st_uid, kNobody);
    EXPECT_EQ(after->st_mode, before.st_mode);
    if (planted.kind == PlantedKind::DeepTree) {
        EXPECT_EQ(depthOf(aside.front()), kDeepTreeLevels);
    }
    EXPECT_NE(result.log.find("Moved " + rooted(planted.place) + " of user 65534 aside to "
                  + fs::path(aside.front()).filename().string() + "\n"),
        std::string::npos) << result.log;
    // A second installation finds everything in place.
    EXPECT_EQ(run("install").output, "1");
}

INSTANTIATE_TEST_SUITE_P(Places, InstallerSetAsideTest,
    testing::Values(
        SetAsideCase { "Zerva", kZerva, nullptr, PlantedKind::Folder },
        SetAsideCase { "DrivesteadInANewZerva", kDrivestead, nullptr, PlantedKind::Folder },
        SetAsideCase { "DrivesteadInAnOpenZerva", kDrivestead, kZerva, PlantedKind::Folder },
        SetAsideCase { "DrivesteadAFile", kDrivestead, kZerva, PlantedKind::File },
        SetAsideCase { "DrivesteadALink", kDrivestead, kZerva, PlantedKind::Link },
        SetAsideCase { "LaunchFolderADeepTree", kLaunchFolder, kDrivestead, PlantedKind::DeepTree },
        SetAsideCase { "LaunchFolderALink", kLaunchFolder, kDrivestead, PlantedKind::Link }),
    [](const testing::TestParamInfo<SetAsideCase>& info) { return info.param.name; });

TEST_F(InstallerPlantedItemTest, UninstallSetsAsideAnotherUsersTreeAtAComponentsPlace)
{
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(run("install").output, "1");
    const KZRComponent& service = KZRInstallation::component("zerva_kz_service");
    fs::remove(rooted(service.path));
    const struct stat before = plant(PlantedKind::DeepTree, service.path.c_str());

    const InstallerRun result = run("uninstall");
    EXPECT_EQ(result.output, "1") << result.log;
    EXPECT_FALSE(status(rooted(service.path)));
    const std::vector<std::string> aside = setAsideBeside(rooted(service.path));
    ASSERT_EQ(aside.size(), 1u) << result.log;
    EXPECT_EQ(status(aside.front())->st_ino, before.st_ino);
    EXPECT_EQ(status(aside.front())->st_uid, kNobody);
    EXPECT_EQ(depthOf(aside.front()), kDeepTreeLevels);
}

// ---- Another user planting while the tool runs ----------------------------------------------------

namespace {

// What an earlier installation left before the tool runs twice while the other user plants.
struct PlantingRaceCase {
    const char* name;
    const char* openFolders;  // as in SetAsideCase
};

void PrintTo(const PlantingRaceCase& value, std::ostream* stream)
{
    *stream << value.name;
}

// The planting loop's bound, whether or not the tool has ended by then.
constexpr int kPlantingRounds = 1000000;

}  // namespace

class InstallerPlantingRaceTest : public InstallerPlantedItemTest, public testing::WithParamInterface<PlantingRaceCase> {};

TEST_P(InstallerPlantingRaceTest, InstallingTwiceWhileAnotherUserPlantsEndsInstalled)
{
    SKIP_UNLESS_ROOT();
    leaveOpenSupportFolders(GetParam().openFolders);
    const std::string drop = folder() + "/drop";
    fs::create_directories(drop);
    ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
    const std::string started = drop + "/started";
    const std::string stop = drop + "/stop";
    const std::vector<std::string> places { rooted(kDrivestead), rooted(kLaunchFolder) };

    // The other user makes Drivestead and the launch folder whenever they are missing; the
    // answer is how many items it made (capped), or a failure code.
    testing_support::ProcessAsUser planter(kNobody, [&] {
        testing_support::raceAtLowestPriority();
        if (close(open(started.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) != 0)
            return testing_support::kNobodyUnavailable;
        int made = 0;
        for (int round = 0; round < kPlantingRounds && access(stop.c_str(), F_OK) != 0; ++round)
            for (const std::string& place : places)
                made += mkdir(place.c_str(), 0755) == 0 ? 1 : 0;
        return std::min(made, 200);
    });
    EXPECT_TRUE(testing_support::waitFor([&] { return status(started).has_value(); }));

    const InstallerRun first = run("install");
    const InstallerRun second = run("install");
    testing_support::writeFile(stop, "");
    const int planted = planter.wait();

    ASSERT_GE(planted, 0);
    ASSERT_LT(planted, 200);
    EXPECT_EQ(first.output, "1") << first.log;
    EXPECT_EQ(second.output, "1") << second.log;
    expectInstalled();
    // Nothing the other user made was removed: all of it is still there, set aside.
    EXPECT_EQ(itemsOf(kNobody, rooted(kZerva)), planted);
}

INSTANTIATE_TEST_SUITE_P(Earlier, InstallerPlantingRaceTest,
    testing::Values(
        PlantingRaceCase { "NothingInstalled", nullptr },
        PlantingRaceCase { "AnOpenZerva", kZerva },
        PlantingRaceCase { "AnOpenDrivesteadWithoutLaunchFolder", kDrivestead }),
    [](const testing::TestParamInfo<PlantingRaceCase>& info) { return info.param.name; });

// ---- Another user making and removing a component in support folders left open -----------------

namespace {

// How many installations and removals follow one another while the other user races.
constexpr int kRaceRounds = 20;

}  // namespace

TEST_F(InstallerPlantedItemTest, InstallAndUninstallAnswerOneWhileAnotherUserMakesAndRemovesComponentsInOpenFolders)
{
    SKIP_UNLESS_ROOT();
    const std::string drop = folder() + "/drop";
    fs::create_directories(drop);
    ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
    const std::string stop = drop + "/stop";
    const std::vector<std::string> places { rooted(KZRInstallation::component("zerva_kz_service").path),
        rooted(KZRInstallation::component("zerva_ea_launcher_agent").path) };

    // Processes of the other user, two for each component in the support folder, each with a file
    // of its own beside the component's place that it keeps moving onto the place and back, as
    // fast as it can. Each answers whether its file ever stood at the place.
    std::vector<testing_support::ProcessAsUser> racers;
    for (size_t racer = 0; racer < 2 * places.size(); ++racer) {
        const std::string place = places[racer % places.size()];
        const std::string own = place + ".racer-" + std::to_string(racer);
        const std::string started = drop + "/started-" + std::to_string(racer);
        racers.emplace_back(kNobody, [&] {
            testing_support::raceAtLowestPriority();
            if (close(open(started.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) != 0)
                return testing_support::kNobodyUnavailable;
            bool made = false;
            while (access(stop.c_str(), F_OK) != 0) {
                // Made again whenever it is gone (set aside, or not made while the folder was closed).
                if (access(own.c_str(), F_OK) != 0)
                    close(open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
                if (rename(own.c_str(), place.c_str()) == 0) {
                    made = true;
                    rename(place.c_str(), own.c_str());
                }
            }
            return made ? 0 : 1;
        });
        EXPECT_TRUE(testing_support::waitFor([&] { return status(started).has_value(); }));
    }

    std::vector<std::string> failures;
    for (int round = 0; round < kRaceRounds; ++round) {
        // As an earlier version left them after a removal: open, without the components.
        leaveOpenSupportFolders(kDrivestead);
        const InstallerRun installed = run("install");
        if (installed.output != "1")
            failures.push_back("install " + std::to_string(round) + ":\n" + installed.log);
        const InstallerRun removed = run("uninstall");
        if (removed.output != "1")
            failures.push_back("uninstall " + std::to_string(round) + ":\n" + removed.log);
    }
    testing_support::writeFile(stop, "");
    std::vector<int> results;
    for (testing_support::ProcessAsUser& racer : racers)
        results.push_back(racer.wait());

    EXPECT_NE(std::count(results.begin(), results.end(), 0), 0) << "the other user never got a file into place";
    EXPECT_EQ(std::count(results.begin(), results.end(), testing_support::kNobodyUnavailable), 0);
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << 2 * kRaceRounds << " runs answered 0; the first: "
                                  << (failures.empty() ? std::string() : failures.front());
    // What the other user had at a place when the folder closed is set aside, still theirs.
    for (const std::string& place : places)
        for (const std::string& aside : setAsideBeside(place)) {
            EXPECT_EQ(status(aside)->st_uid, kNobody) << aside;
        }
    ASSERT_EQ(run("install").output, "1");
    expectInstalled();
}

// ---- An installation that fails part-way ---------------------------------------------------------

namespace {

// How the installation is made to fail, and what an earlier installation left.
struct FailedInstallCase {
    const char* name;
    const char* missingPayload;   // the component whose payload item is removed, or none
    const char* fileInPlaceOf;    // a system folder replaced by a file, or none
    const char* failedComponent;  // the component whose copy fails
    bool plantedLaunchFolder;     // open support folders with another user's folder at the launch folder's place
};

void PrintTo(const FailedInstallCase& value, std::ostream* stream)
{
    *stream << value.name;
}

}  // namespace

class InstallerFailedInstallTest : public InstallerPlantedItemTest, public testing::WithParamInterface<FailedInstallCase> {};

TEST_P(InstallerFailedInstallTest, EndsWithTheSupportFoldersOpenAndTheLaunchFolderRoots)
{
    SKIP_UNLESS_ROOT();
    const FailedInstallCase& failure = GetParam();
    if (failure.plantedLaunchFolder) {
        leaveOpenSupportFolders(kDrivestead);
        plant(PlantedKind::Folder, kLaunchFolder);
    }
    if (failure.missingPayload)
        fs::remove_all(payloadItem(KZRInstallation::component(failure.missingPayload).path));
    if (failure.fileInPlaceOf) {
        fs::remove_all(rooted(failure.fileInPlaceOf));
        testing_support::writeFile(rooted(failure.fileInPlaceOf), "not a folder");
    }

    const InstallerRun result = run("install");
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.log.find(std::string("Copied ") + failure.failedComponent + " : 0"), std::string::npos) << result.log;
    // The components before the failed one stay; the ones after it are not touched.
    bool beforeTheFailure = true;
    for (const KZRComponent& component : components()) {
        beforeTheFailure = beforeTheFailure && component.id != failure.failedComponent;
        EXPECT_EQ(KZRInstallation::sharedInstaller().isFileAtPath(
                      component.path, component.user, component.group, component.permissions),
            beforeTheFailure)
            << component.id;
    }
    for (const char* path : { kZerva, kDrivestead, kLaunchFolder })
        expectRootsOpenFolder(rooted(path));
    EXPECT_TRUE(fs::is_empty(rooted(kLaunchFolder)));
    EXPECT_EQ(setAsideBeside(rooted(kLaunchFolder)).size(), failure.plantedLaunchFolder ? 1u : 0u) << result.log;
}

INSTANTIATE_TEST_SUITE_P(Failures, InstallerFailedInstallTest,
    testing::Values(
        FailedInstallCase { "NoJMicronExtensionInThePayload", "JMicronkext", nullptr, "JMicronkext", false },
        FailedInstallCase { "NoLibraryInThePayloadAfterAnEarlierInstallation", "libjmUsbScsi", nullptr, "libjmUsbScsi", true },
        FailedInstallCase { "LaunchAgentsAFileAfterAnEarlierInstallation", nullptr, "/Library/LaunchAgents",
            "launcher_agent_plist", true }),
    [](const testing::TestParamInfo<FailedInstallCase>& info) { return info.param.name; });
