/*
 * Checks that ScenarioFile::load turns a property-list file into DriveRecord values or refuses it
 * with a message. Each test passes a path, an empty vector and an empty string, then looks at the
 * drives on success or at the error text on failure. The input is the demo file in the source
 * tree, records written out by ServiceProcess::writeScenario, or XML that scenarioWithDrive wraps
 * around one drive's keys.
 */
#include "service/ScenarioFile.h"

#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <set>

using namespace service;

namespace {

std::string demoScenario()
{
    return std::string(ZERVA_SOURCE_DIR).append("/service/scenarios/demo.plist");
}

// driveBody goes in unescaped as the inside of the drive's dict, so it must be key and value
// elements in turn. The result always holds exactly one drive.
std::string scenarioWithDrive(const std::string& driveBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Drives</key><array><dict>"
        + driveBody + "</dict></array></dict></plist>\n";
}

}  // namespace

TEST(ScenarioFile, DemoHoldsOneDriveOfEachFamilyWithTheAdvertisedContent)
{
    std::vector<DriveRecord> drives;
    std::string error;
    ASSERT_TRUE(ScenarioFile::load(demoScenario(), drives, error)) << error;

    std::set<DriveFamily> families;
    for (const DriveRecord& drive : drives)
        families.insert(drive.family);
    // Nine drives in eight families means exactly one family appears twice; adding a drive to the
    // demo file means changing these counts.
    EXPECT_EQ(families.size(), 8u);
    EXPECT_EQ(drives.size(), 9u);

    const auto encrypted = std::find_if(drives.begin(), drives.end(), [](auto& d) { return d.family == DriveFamily::Encrypted; });
    ASSERT_NE(encrypted, drives.end());
    EXPECT_EQ(encrypted->users.size(), 2u);
    EXPECT_EQ(encrypted->countAdministrators(), 1);

    const auto enterprise = std::find_if(drives.begin(), drives.end(), [](auto& d) { return d.family == DriveFamily::Enterprise; });
    ASSERT_NE(enterprise, drives.end());
    EXPECT_EQ(enterprise->raids.size(), 2u);
    EXPECT_FALSE(enterprise->alertKinds.empty());
    EXPECT_FALSE(enterprise->activeAlerts.empty());
}

TEST(ScenarioFile, SavedDrivesReadBackTheSame)
{
    std::vector<DriveRecord> drives;
    // The index equals the family's enum value, so the edits below pick a family by position.
    // Index 0 gets device id "1" and disk 2, index 7 gets id "8" and disk 9.
    for (int family = 0; family < 8; ++family)
        drives.push_back(makeDrive(static_cast<DriveFamily>(family), std::to_string(family + 1), family + 2));
    // A locked drive must have users, and users must include an administrator, or load refuses the
    // file; ann meets the second rule. The ids leave a gap and one password holds a blank, so
    // neither may be renumbered or trimmed.
    drives[1].users = { { 1, "ann", "pw-one", true }, { 4, "joe", "pw four", false } };
    drives[1].locked = true;
    // All 64 bits are set, a value that a signed 64-bit integer cannot hold.
    drives[7].raids[0].guidHigh = 0xFFFFFFFFFFFFFFFFull;
    drives[7].raids[0].diskStatuses = { 0, 12, 8 };
    drives[7].emails[2] = "ops@example.com";
    drives[7].mailNotifications["Notif_Fan"] = true;
    drives[0].volumes = { "A", "B b" };
    drives[0].size = 123456789012345;

    const std::string path = ServiceProcess::writeScenario(drives);
    std::vector<DriveRecord> loaded;
    std::string error;
    ASSERT_TRUE(ScenarioFile::load(path, loaded, error)) << error;
    ASSERT_EQ(loaded.size(), drives.size());
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(drives[i].deviceId);
        // Comparing the XML covers whatever driveToXml writes, but a value it dropped or altered
        // would look the same on both sides. The two direct checks after the loop do not depend on
        // it.
        EXPECT_EQ(ScenarioFile::driveToXml(loaded[i]), ScenarioFile::driveToXml(drives[i]));
    }
    EXPECT_EQ(loaded[1].users[1].password, "pw four");
    EXPECT_EQ(loaded[7].raids[0].guidHigh, 0xFFFFFFFFFFFFFFFFull);
}

TEST(ScenarioFile, AMinimalDriveTakesItsFamilyDefaults)
{
    const std::string path = Sandbox::current().folder() + "/minimal.plist";
    testing_support::writeFile(path, scenarioWithDrive("<key>DeviceId</key><string>9</string><key>Type</key><string>Usb3Entreprise</string>"));
    std::vector<DriveRecord> drives;
    std::string error;
    ASSERT_TRUE(ScenarioFile::load(path, drives, error)) << error;
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].diskNumber, 2);
    EXPECT_FALSE(drives[0].name.empty());
    EXPECT_FALSE(drives[0].volumes.empty());
    // Vector equality also fixes the order of the features.
    EXPECT_EQ(drives[0].features, (std::vector<std::string> { "ButtonFeatures", "AlertFeatures" }));
}

TEST(ScenarioFile, InvalidScenariosAreRejectedWithAReason)
{
    struct Case {
        const char* what;
        std::string text;
        const char* reasonPart;
    };
    const std::string id = "<key>DeviceId</key><string>5</string>";
    const std::string encrypted = id + "<key>Type</key><string>kyroEntreprise</string>";
    // Each text is meant to fail for one reason only: the duplicate user case makes its first user
    // an administrator, so the missing-administrator rule does not apply. "kyrostandard" differs
    // from the accepted "kyroStandard" in case alone. Texts with no drive or with two are spelled
    // out, since scenarioWithDrive makes one.
    const Case cases[] = {
        { "not a property list", "hello", "not a property-list" },
        { "no drive array", "<plist version=\"1.0\"><dict/></plist>", "\"Drives\"" },
        { "unknown type", scenarioWithDrive(id + "<key>Type</key><string>kyrostandard</string>"), "unknown \"Type\"" },
        { "no device id", scenarioWithDrive("<key>Type</key><string>kyroStandard</string>"), "DeviceId" },
        { "reserved device id", scenarioWithDrive("<key>DeviceId</key><string>Object_DeviceController</string><key>Type</key><string>kyroStandard</string>"), "reserved" },
        { "wrong value type", scenarioWithDrive(encrypted + "<key>DiskNumber</key><string>3</string>"), "\"DiskNumber\" has the wrong type" },
        { "users without administrator", scenarioWithDrive(encrypted + "<key>Users</key><array><dict><key>Id</key><integer>1</integer><key>Login</key><string>a</string><key>Password</key><string>p</string></dict></array>"), "administrator" },
        { "duplicate user id", scenarioWithDrive(encrypted + "<key>Users</key><array><dict><key>Id</key><integer>1</integer><key>Login</key><string>a</string><key>Password</key><string>p</string><key>Administrator</key><true/></dict><dict><key>Id</key><integer>1</integer><key>Login</key><string>b</string><key>Password</key><string>p</string></dict></array>"), "\"Id\"" },
        { "locked without users", scenarioWithDrive(encrypted + "<key>Locked</key><true/>"), "locked" },
        { "volume name with a slash", scenarioWithDrive(id + "<key>Type</key><string>kyroStandard</string><key>Volumes</key><array><string>../x</string></array>"), "volume name" },
        { "malformed GUID", scenarioWithDrive(id + "<key>Type</key><string>Usb3Entreprise</string><key>RAIDVolumes</key><array><dict><key>GUID</key><string>12</string></dict></array>"), "GUID" },
        { "duplicate device id", "<plist version=\"1.0\"><dict><key>Drives</key><array><dict>" + id + "<key>Type</key><string>kyroStandard</string></dict><dict>" + id + "<key>Type</key><string>Usb3Device</string></dict></array></dict></plist>", "used twice" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string path = Sandbox::current().folder() + "/invalid.plist";
        testing_support::writeFile(path, each.text);
        std::vector<DriveRecord> drives;
        std::string error;
        EXPECT_FALSE(ScenarioFile::load(path, drives, error));
        EXPECT_NE(error.find(each.reasonPart), std::string::npos) << error;
        // A failed load leaves no drives behind, even for the duplicate device id, where the first
        // drive is valid by itself.
        EXPECT_TRUE(drives.empty());
    }
}

TEST(ScenarioFile, AMissingFileIsNamedInTheError)
{
    std::vector<DriveRecord> drives;
    std::string error;
    EXPECT_FALSE(ScenarioFile::load("/nonexistent/scenario.plist", drives, error));
    EXPECT_NE(error.find("/nonexistent/scenario.plist"), std::string::npos);
}
