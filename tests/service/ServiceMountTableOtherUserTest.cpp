// The device service run by root while another real user (nobody) makes the mount table before
// it does, in each form that user can give it: a table naming their own folder and a made-up
// volume, a link to a third user's private file, a pipe. The service mounts and unmounts all the
// same; nothing of theirs is read, shown, waited for or removed. Root only.
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitFor.h"

#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"
#include "service/ScenarioFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

using namespace service;
using platform::MountTable;

namespace {

constexpr const char* kNeedsRoot = "only root can act as another user";
constexpr const char* kNobodyCannotReach = "another user cannot reach the sandbox here";
using testing_support::kThirdUser;

bool writeNewFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

class PlantedMountTable : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << kNeedsRoot;
        ASSERT_TRUE(testing_support::makeOpenPortsFolder());
        // A folder of nobody's own, where they keep what they like.
        ASSERT_TRUE(platform::makeFolders(nobodysFolder(), 0755));
        ASSERT_EQ(chown(nobodysFolder().c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    }

    // Runs plant as nobody with the table's path, once nobody has made the table's folder where
    // it is missing (as any user may in the ports folder). Skips the test when nobody cannot.
    void plantAsNobody(const std::function<bool(const std::string& table)>& plant)
    {
        const int result = testing_support::runAsNobody([&] {
            const std::string table = MountTable::tablePath();
            const std::string folder = table.substr(0, table.find_last_of('/'));
            if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                return testing_support::kNobodyUnavailable;
            return plant(table) ? 0 : 1;
        });
        if (result == testing_support::kNobodyUnavailable)
            GTEST_SKIP() << kNobodyCannotReach;
        ASSERT_EQ(result, 0) << "nobody could not plant the table";
    }

    static std::string nobodysFolder() { return platform::systemPath("/nobody"); }

    static bool shows(const std::string& mountPoint)
    {
        const auto volumes = MountTable::mountedVolumes();
        return std::any_of(volumes.begin(), volumes.end(), [&](const auto& volume) { return volume.mountPoint == mountPoint; });
    }
    static bool tableHasDisk(const std::string& diskId)
    {
        const auto volumes = MountTable::mountedVolumes();
        return std::any_of(volumes.begin(), volumes.end(), [&](const auto& volume) { return volume.diskId == diskId; });
    }
};

}  // namespace

TEST_F(PlantedMountTable, ALineNeitherRemovesAnotherUsersFolderNorShowsAVolume)
{
    const std::string theirs = nobodysFolder() + "/Keep";
    const std::string fake = platform::systemPath("/Volumes/Fake Backup");
    plantAsNobody([&](const std::string& table) {
        return mkdir(theirs.c_str(), 0755) == 0 && writeNewFile(table, "disk4s1\t" + theirs + "\ndisk9s1\t" + fake + "\n");
    });
    if (IsSkipped() || HasFatalFailure())
        return;

    const DriveRecord drive = makeDrive(DriveFamily::Standard, "8", 4);
    ServiceProcess service(ServiceProcess::writeScenario({ drive }));
    ASSERT_TRUE(service.start()) << service.log();
    const std::string own = platform::systemPath("/Volumes/" + drive.volumes.at(0));
    EXPECT_TRUE(shows(own)) << "the drive's volume was not mounted";
    EXPECT_FALSE(shows(fake)) << "the made-up volume is listed";
    EXPECT_FALSE(shows(theirs));

    ASSERT_EQ(service.control("Control_DetachDrive", { "8" }).at(0), "1") << service.log();
    EXPECT_FALSE(tableHasDisk("disk4s1"));
    EXPECT_FALSE(std::filesystem::exists(own)) << "the service's own mount point stayed";
    EXPECT_TRUE(std::filesystem::is_directory(theirs)) << "the other user's folder was removed";
    EXPECT_FALSE(shows(fake)) << "the made-up volume is listed";
    EXPECT_EQ(service.stop(), 0) << service.log();
    EXPECT_TRUE(std::filesystem::is_directory(theirs)) << "the other user's folder was removed";
}

TEST_F(PlantedMountTable, ALinkToAThirdUsersFileIsNeverRead)
{
    const std::string secret = platform::systemPath("/secret-of-4242");
    const std::string secretLine = "disk7s1\t/Volumes/Secret Line\n";
    testing_support::writeFile(secret, secretLine, 0600);
    ASSERT_EQ(chown(secret.c_str(), kThirdUser, kThirdUser), 0);
    plantAsNobody([&](const std::string& table) { return symlink(secret.c_str(), table.c_str()) == 0; });
    if (IsSkipped() || HasFatalFailure())
        return;

    ServiceProcess service(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 4) }));
    ASSERT_TRUE(service.start()) << service.log();
    EXPECT_TRUE(tableHasDisk("disk4s1")) << "the drive's volume was not mounted";
    EXPECT_FALSE(tableHasDisk("disk7s1")) << "the third user's line is listed";
    EXPECT_EQ(testing_support::readFile(MountTable::tablePath()).find("Secret"), std::string::npos)
        << "the third user's line was copied into the table";
    EXPECT_EQ(testing_support::readFile(secret), secretLine);
    EXPECT_EQ(service.stop(), 0) << service.log();
}

TEST_F(PlantedMountTable, APipeStallsNoAttach)
{
    plantAsNobody([&](const std::string& table) { return mkfifo(table.c_str(), 0644) == 0; });
    if (IsSkipped() || HasFatalFailure())
        return;

    // No disk yet: nothing touches the table before the attach.
    ServiceProcess service(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 0) }));
    ASSERT_TRUE(service.start()) << service.log();
    const auto answer = service.control("Control_AttachDrive", { ScenarioFile::driveToXml(makeDrive(DriveFamily::Standard, "9", 5)) },
                                        testing_support::kPatience);
    ASSERT_FALSE(answer.empty()) << "the attach was not answered\n" << service.log();
    EXPECT_EQ(answer.at(0), "1");
    EXPECT_TRUE(tableHasDisk("disk5s1")) << "the drive's volume was not mounted";
    EXPECT_EQ(service.stop(), 0) << service.log();
}

// The first start after an update (the ports folder, "system" and the instance lock there, no
// table's folder) while three processes of another user keep making the table's folder, as a folder
// or a link, whenever it is missing: the table lists the drive's volume for root and for a third
// user, and a drive attached later is listed beside it.
TEST_F(PlantedMountTable, EveryVolumeIsListedWhileAnotherUserKeepsMakingTheTablesFolder)
{
    const DriveRecord first = makeDrive(DriveFamily::Standard, "8", 4);
    const DriveRecord attached = makeDrive(DriveFamily::Standard, "9", 5);
    ServiceProcess service(ServiceProcess::writeScenario({ first }));
    ASSERT_TRUE(service.start()) << service.log();
    ASSERT_EQ(service.stop(), 0) << service.log();

    const std::string folder = MountTable::tableFolder();
    const auto ownerOf = [](const std::string& path) {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
    };
    const auto removeOwnTableFolder = [&] {
        if (ownerOf(folder) == geteuid())
            std::filesystem::remove_all(folder);
    };
    removeOwnTableFolder();
    testing_support::PlantingAsNobody planting(3, { folder },
        { testing_support::Planted::Folder, testing_support::Planted::Link }, false,
        platform::systemPath("/var/run/zerva/stop-planting"));
    const auto thirdUserSees = [&](const std::string& diskId) {
        return testing_support::runAsUser(kThirdUser, [&] {
            const auto volumes = MountTable::mountedVolumes();
            return std::any_of(volumes.begin(), volumes.end(), [&](const auto& volume) { return volume.diskId == diskId; }) ? 0 : 1;
        }) == 0;
    };

    constexpr int kStarts = 10;
    int started = 0;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        if (!testing_support::waitFor([&] { return ownerOf(folder) == testing_support::kNobody || planting.anyEnded(); })
            || planting.anyEnded())
            break;
        if (!service.start()) {
            ADD_FAILURE() << "the service did not start\n" << service.log();
            break;
        }
        ++started;
        EXPECT_TRUE(tableHasDisk("disk4s1")) << "the drive's volume is not listed";
        EXPECT_TRUE(thirdUserSees("disk4s1")) << "another user does not see the drive's volume";
        const auto answer = service.control("Control_AttachDrive", { ScenarioFile::driveToXml(attached) });
        EXPECT_EQ(answer, (std::vector<std::string> { "1", attached.deviceId })) << service.log();
        EXPECT_TRUE(tableHasDisk("disk5s1")) << "the attached drive's volume is not listed";
        EXPECT_TRUE(tableHasDisk("disk4s1")) << "the first drive's volume is gone";
        EXPECT_EQ(service.stop(), 0) << service.log();
        removeOwnTableFolder();
    }
    if (planting.stopAndTellWhetherNoneReached())
        GTEST_SKIP() << kNobodyCannotReach;
    EXPECT_EQ(started, kStarts);
}
