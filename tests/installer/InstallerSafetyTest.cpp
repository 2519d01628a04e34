// A symbolic link planted where the tool works (the support folder is writable by everyone) must
// never make it copy over, change or remove an item elsewhere; a folder that another user made or
// may write in never receives root's programs; the launch folder is always root's and sticky.

#include "InstallerFixture.h"

#include "launcher/mac/LauncherClient.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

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
        PlantedFolderCase { "Zerva", "/Library/Application Support/Zerva", true, 01777, 0, kOtherUsers, "zerva_kz_service" },
        PlantedFolderCase { "Drivestead", "/Library/Application Support/Zerva/Drivestead", true, 0755, 0, kOtherUsers, "zerva_kz_service" },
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
    const InstallerRun again = run("install");
    EXPECT_EQ(again.output, "0");
    EXPECT_NE(again.log.find("Refusing the folder " + drivestead + ": " + kOtherUsers), std::string::npos) << again.log;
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
