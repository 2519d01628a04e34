// The component table, the attribute test, the name-to-method table, versions, group names and
// the tool's own checks, in process.

#include "platform/Accounts.h"
#include "InstallerFixture.h"
#include "installer/KZRBundleVersion.h"
#include "installer/KZRInstallation.h"
#include "installer/KZRInstallationTool.h"
#include "installer/KZRAccounts.h"
#include "tests/support/Sandbox.h"
#include "tests/support/CaseNames.h"

#include <grp.h>
#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Looked up by effective id because that is the owner new files get. The returned string is a
// copy, so later lookups that reuse the static record cannot change it.
std::string currentUserName()
{
    return getpwuid(geteuid())->pw_name;
}

std::string currentGroupName()
{
    return getgrgid(getegid())->gr_name;
}

}  // namespace

TEST(KZRInstallationTable, ListsTheNineComponentsInInstallationOrder)
{
    const std::vector<KZRComponent> files = KZRInstallation::sharedInstaller().filesList();
    std::vector<std::string> rows;
    // Each component becomes one text row, so a mismatch prints readable lines. The vectors are
    // compared position by position, which makes the installation order part of the check.
    for (const KZRComponent& file : files) {
        char permissions[8];
        snprintf(permissions, sizeof permissions, "%04o", static_cast<unsigned>(file.permissions));
        rows.push_back(file.id + "|" + file.path + "|" + file.user + "|" + file.group + "|" + permissions);
    }
    EXPECT_EQ(rows, (std::vector<std::string> {
        "libjmUsbScsi|/usr/lib/libjmUsbScsi.dylib|root|wheel|0755",
        "zerva_kz_service|/Library/Application Support/Zerva/Drivestead/zerva_kz_service|root|admin|0775",
        "service_plist|/Library/LaunchDaemons/com.zerva.drivestead.service.plist|root|wheel|0644",
        "zerva_ea_launcher_agent|/Library/Application Support/Zerva/Drivestead/zerva_ea_launcher_agent|root|admin|0775",
        "launcher_agent_plist|/Library/LaunchAgents/com.zerva.eventsactions.launcher.agent.plist|root|wheel|0644",
        "oxfordkext|/System/Library/Extensions/OxsemiDeviceType00.kext|root|wheel|0755",
        "zervakext|/System/Library/Extensions/Zerva_RemoteComms.kext|root|wheel|0755",
        "zervaScsikext|/System/Library/Extensions/ZervaScsiType00.kext|root|wheel|0755",
        "JMicronkext|/System/Library/Extensions/jmPeripheralDevice.kext|root|wheel|0755",
    }));
    // Compares addresses: both calls must return the same object, not equal copies.
    EXPECT_EQ(&KZRInstallation::sharedInstaller(), &KZRInstallation::sharedInstaller());
}

TEST(KZRInstallationMethods, AreFoundByTheNameMadeFromFormatAndId)
{
    KZRInstallation installation;
    EXPECT_EQ(KZRInstallation::selectorName("check_erase_%@", "zervaScsikext"), "check_erase_zervaScsikext");
    EXPECT_FALSE(installation.respondsTo("check_oxfordkext"));
    // nullopt means that no method has this name. It stays distinct from every integer answer,
    // including the -1 that the method added next returns.
    EXPECT_EQ(installation.performComponentMethod("check_oxfordkext"), std::nullopt);
    installation.addComponentMethod("check_oxfordkext", [] { return -1; });
    EXPECT_TRUE(installation.respondsTo("check_oxfordkext"));
    EXPECT_EQ(installation.performComponentMethod("check_oxfordkext"), -1);

    // Constructing the tool adds its own checks to the installation it is given. The folder need
    // not exist for that. JMicronkext is in the component table but gets no check, so a caller
    // must be ready for a missing method.
    KZRInstallationTool tool(installation, "/nowhere");
    EXPECT_TRUE(installation.respondsTo("check_zervaScsikext"));
    EXPECT_TRUE(installation.respondsTo("check_erase_zervaScsikext"));
    EXPECT_FALSE(installation.respondsTo("check_JMicronkext"));
}

class KZRInstallationAttributes : public InstallerFixture {};

TEST_F(KZRInstallationAttributes, MatchOnlyWithTheSameOwnerGroupAndPermissions)
{
    const KZRInstallation& installation = KZRInstallation::sharedInstaller();
    const std::string user = currentUserName();
    const std::string group = currentGroupName();
    testing_support::writeFile(rooted("/usr/lib/item"), "x", 0640);
    // The target is relative and lies beside the link, so a test that followed the link would find
    // the 0640 file and wrongly accept the next-to-last mode check.
    fs::create_symlink("item", rooted("/usr/lib/link"));

    EXPECT_TRUE(installation.isFileAtPath("/usr/lib/item", user, group, 0640));
    EXPECT_FALSE(installation.isFileAtPath("/usr/lib/item", user, group, 0644));
    // Names unknown to the system give a plain mismatch, not an error.
    EXPECT_FALSE(installation.isFileAtPath("/usr/lib/item", "no-such-user-kzr", group, 0640));
    EXPECT_FALSE(installation.isFileAtPath("/usr/lib/item", user, "no-such-group-kzr", 0640));
    EXPECT_FALSE(installation.isFileAtPath("/usr/lib/missing", user, group, 0640));
    // The link itself is tested, not the item it names.
    EXPECT_FALSE(installation.isFileAtPath("/usr/lib/link", user, group, 0640));
    // Linux reports mode 0777 for symbolic links, so this match can come only from the link's own
    // attributes.
    EXPECT_TRUE(installation.isFileAtPath("/usr/lib/link", user, group, 0777));
    // Table group names stand for the local groups.
    if (group == kzr::rootGroupName()) {
        // The table's "wheel" stands for the group with id 0, so this can be checked only when the
        // test itself runs with that group.
        EXPECT_TRUE(installation.isFileAtPath("/usr/lib/item", user, "wheel", 0640));
    }
}

TEST(KZRAccounts, MapTheTableNamesToLocalGroups)
{
    const std::string rootGroup = kzr::rootGroupName();
    EXPECT_EQ(rootGroup, getgrgid(0) ? getgrgid(0)->gr_name : "root");
    // "wheel" ignores the candidates and always becomes the root group. "admin" takes the first
    // candidate that exists, skipping unknown ones, and falls back to the root group when none is
    // left. Other names such as "staff" pass through unchanged.
    EXPECT_EQ(kzr::systemGroupName("wheel", { "sudo" }), rootGroup);
    EXPECT_EQ(kzr::systemGroupName("admin", { "no-such-group-kzr", rootGroup }), rootGroup);
    EXPECT_EQ(kzr::systemGroupName("admin", { "no-such-group-kzr" }), rootGroup);
    EXPECT_EQ(kzr::systemGroupName("admin", {}), rootGroup);
    EXPECT_EQ(kzr::systemGroupName("staff", { "sudo" }), "staff");
    EXPECT_FALSE(kzr::administratorGroupCandidates().empty());
    // The answer depends on the machine, so the test asks only that the chosen group really exists
    // there.
    const std::string admin = kzr::systemGroupName("admin");
    EXPECT_TRUE(getgrnam(admin.c_str())) << admin;
}

struct VersionCase {
    const char* a;
    const char* b;
    // Negative when a is the lower version, 0 when they are equal, positive when a is the higher
    // one.
    int order;
};

void PrintTo(const VersionCase& value, std::ostream* stream)
{
    *stream << '"' << value.a << "\" vs \"" << value.b << '"';
}

class KZRVersionComparison : public testing::TestWithParam<VersionCase> {};

TEST_P(KZRVersionComparison, ComparesDigitRunsAsNumbers)
{
    EXPECT_EQ(kzr::compareVersions(GetParam().a, GetParam().b), GetParam().order) << GetParam().a << " vs " << GetParam().b;
    // Swapping the arguments must flip the sign, so each row covers both directions and the table
    // needs no mirrored cases.
    EXPECT_EQ(kzr::compareVersions(GetParam().b, GetParam().a), -GetParam().order);
}

// 9 sorts below 13 as a number although it sorts above it as text. Leading zeros do not count, a
// version that ends earlier is lower, and "2.0.4b1" is higher than "2.0.4" because of its extra
// part. The twenty-digit number exceeds 64 bits, so the comparison must not overflow.
INSTANTIATE_TEST_SUITE_P(Cases, KZRVersionComparison,
    testing::Values(
        VersionCase { "1.2.13", "1.2.13", 0 },
        VersionCase { "1.2.9", "1.2.13", -1 },
        VersionCase { "1.3", "1.2.13", 1 },
        VersionCase { "1.10", "1.9", 1 },
        VersionCase { "1.2", "1.2.13", -1 },
        VersionCase { "01.02.13", "1.2.13", 0 },
        VersionCase { "1.28.14", "1.28.13", 1 },
        VersionCase { "2.0.4b1", "2.0.4", 1 },
        VersionCase { "", "1", -1 },
        VersionCase { "99999999999999999999", "1", 1 }),
    [](const testing::TestParamInfo<VersionCase>& info) {
        // GoogleTest allows only letters, digits and underscores in case names, so the dotted
        // versions cannot serve as names directly.
        return testing_support::caseName(info.index, std::string(info.param.a) + " vs " + info.param.b);
    });

class KZRBundleVersionTest : public InstallerFixture {};

TEST_F(KZRBundleVersionTest, ReadsXmlAndBinaryInformationFiles)
{
    const std::string xml = folder() + "/Xml.kext";
    writeBundleVersion(xml, "1.2.13");
    EXPECT_EQ(kzr::bundleVersion(xml), "1.2.13");

    const std::string binary = folder() + "/Binary.kext";
    plist_t dictionary = plist_new_dict();
    // The dictionary takes over the string node, so the single plist_free below releases both.
    plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_string("2.0.4"));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dictionary, &data, &length);
    // Binary property lists may contain zero bytes, so the string is built with its explicit
    // length. The buffer from plist_to_bin belongs to the caller and is freed once it has been
    // copied.
    testing_support::writeFile(binary + "/Contents/Info.plist", std::string(data, length));
    free(data);
    plist_free(dictionary);
    EXPECT_EQ(kzr::bundleVersion(binary), "2.0.4");

    // No version, an unreadable file and a missing bundle all give nullopt, so this answer alone
    // cannot tell an absent bundle from an unversioned one.
    const std::string unversioned = folder() + "/Unversioned.kext";
    writeBundleVersion(unversioned, std::nullopt);
    EXPECT_EQ(kzr::bundleVersion(unversioned), std::nullopt);
    const std::string garbled = folder() + "/Garbled.kext";
    testing_support::writeFile(garbled + "/Contents/Info.plist", "not a property list <<<");
    EXPECT_EQ(kzr::bundleVersion(garbled), std::nullopt);
    EXPECT_EQ(kzr::bundleVersion(folder() + "/Missing.kext"), std::nullopt);
}

struct ScsiCheckCase {
    const char* name;
    bool present;
    // Used only when present is true; nullopt then means a bundle that carries no version.
    std::optional<std::string> version;
    int answer;
};

void PrintTo(const ScsiCheckCase& value, std::ostream* stream)
{
    *stream << value.name;
}


class KZRScsiExtensionCheck : public InstallerFixture, public testing::WithParamInterface<ScsiCheckCase> {};

TEST_P(KZRScsiExtensionCheck, AnswersOneForAtLeastTheMinimumVersion)
{
    if (GetParam().present)
        writeBundleVersion(rooted("/System/Library/Extensions/ZervaScsiType00.kext"), GetParam().version);
    EXPECT_EQ(KZRInstallationTool::check_zervaScsikext(), GetParam().answer);
}

// 1.2.9 fails and 1.2.13 passes, so the minimum itself is accepted. A bundle without a version
// counts as good enough while a missing one does not, so the check has to tell these two apart
// although bundleVersion gives nullopt for both.
INSTANTIATE_TEST_SUITE_P(Versions, KZRScsiExtensionCheck,
    testing::Values(
        ScsiCheckCase { "Missing", false, std::nullopt, 0 },
        ScsiCheckCase { "Older", true, "1.2.9", 0 },
        ScsiCheckCase { "Equal", true, "1.2.13", 1 },
        ScsiCheckCase { "Newer", true, "1.3", 1 },
        ScsiCheckCase { "WithoutVersion", true, std::nullopt, 1 }),
    [](const testing::TestParamInfo<ScsiCheckCase>& info) { return info.param.name; });

class KZRScsiExtensionEraseCheck : public InstallerFixture {};

TEST_F(KZRScsiExtensionEraseCheck, ForbidsErasingWhileTheFirmwareUpdaterIsInstalled)
{
    // Every table answers it, so the tool and the manager read the same rule.
    const KZRInstallation installation;
    // 1 allows erasing and 0 forbids it. Calling by name and calling the static function must
    // agree.
    EXPECT_EQ(installation.performComponentMethod("check_erase_zervaScsikext"), 1);
    fs::create_directories(rooted("/Applications/ZervaFirmwareUpdater.app"));
    EXPECT_EQ(installation.performComponentMethod("check_erase_zervaScsikext"), 0);
    EXPECT_EQ(KZRInstallation::check_erase_zervaScsikext(), 0);
}

TEST_F(KZRScsiExtensionEraseCheck, ReadsALinkAtTheUpdatersPathAsItStandsAndNeverFollowsIt)
{
    const std::string updater = rooted("/Applications/ZervaFirmwareUpdater.app");
    const std::string target = rooted("/elsewhere/Target.app");
    // Only the parent folder is made, so the updater's own path stays free for the link.
    fs::create_directories(fs::path(updater).parent_path());
    fs::create_symlink(target, updater);
    EXPECT_EQ(KZRInstallation::check_erase_zervaScsikext(), 0) << "a link whose target is missing was followed";
    fs::create_directories(target);
    EXPECT_EQ(KZRInstallation::check_erase_zervaScsikext(), 0);
    // fs::remove deletes the link and leaves its target standing, so the answer must return to 1
    // although Target.app still exists.
    fs::remove(updater);
    EXPECT_EQ(KZRInstallation::check_erase_zervaScsikext(), 1) << "the link's target was taken for the updater";
}

TEST(KZRInstallationToolBundle, IsThreeLevelsAboveTheExecutable)
{
    // Dropping the executable's name, Installation and Resources leaves /A/M.app/Contents; the
    // "bundle" is therefore the Contents folder, not the .app folder.
    EXPECT_EQ(KZRInstallationTool::bundleForExecutable("/A/M.app/Contents/Resources/Installation/zerva_kz_installer"),
        "/A/M.app/Contents");

    KZRInstallation installation;
    KZRInstallationTool tool(installation, "/A/M.app/Contents");
    EXPECT_EQ(tool.bundle(), "/A/M.app/Contents");
    // No payload exists under this path, and an item that cannot be found is reported as an empty
    // string.
    EXPECT_EQ(tool.payloadItemFor("/usr/lib/libjmUsbScsi.dylib"), "");
}

class KZRInstallationToolPayload : public InstallerFixture {};

TEST_F(KZRInstallationToolPayload, FindsItemsByTheDestinationsLastComponent)
{
    KZRInstallation installation;
    KZRInstallationTool tool(installation, bundle() + "/Contents");
    EXPECT_EQ(tool.payloadItemFor("/System/Library/Extensions/ZervaScsiType00.kext"),
        payload() + "/ZervaScsiType00.kext");
    // A trailing slash must not turn the last component into an empty name.
    EXPECT_EQ(tool.payloadItemFor("/System/Library/Extensions/ZervaScsiType00.kext/"),
        payload() + "/ZervaScsiType00.kext");
    EXPECT_EQ(tool.payloadItemFor("/usr/lib/other.dylib"), "");
    // Joined to the payload folder, ".." would name its parent, which exists, so looking for
    // existence alone would return a folder that is no payload item.
    EXPECT_EQ(tool.payloadItemFor("/usr/lib/.."), "");
}

TEST(KZRAccounts, RootGroupNameIsTheGroupWithIdZero)
{
    // The name is turned into an id and id 0 back into a name, so both directions of the lookup
    // must agree.
    EXPECT_EQ(platform::groupIdOf(kzr::rootGroupName()), 0u);
    EXPECT_EQ(platform::groupNameOf(0), kzr::rootGroupName());
}

class KZRInstallerExecutable : public InstallerFixture {};

TEST_F(KZRInstallerExecutable, CarriesItsInformationPropertyList)
{
    // The executable is read as bytes, not run. The search includes the newline and tab between
    // key and value, so the property list must be embedded as text in exactly this layout.
    const std::string binary = testing_support::readFile(tool());
    EXPECT_NE(binary.find("<key>CFBundleIdentifier</key>\n\t<string>com.zerva.drivestead.zerva_kz_installer</string>"),
        std::string::npos);
    EXPECT_NE(binary.find("<key>CFBundleName</key>\n\t<string>zerva_kz_installer</string>"), std::string::npos);
}
