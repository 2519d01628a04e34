// A symbolic link planted where the tool works (the support folder is writable by everyone) must
// never make it copy over, change or remove an item elsewhere.

#include "InstallerFixture.h"

#include "tests/support/Sandbox.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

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
