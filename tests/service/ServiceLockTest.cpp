// The device service run by root on a computer shared with other users: another user who takes
// one of the locks it waits for, as anyone could take a lock file they may open or make, neither
// stalls it, nor keeps it from starting, nor keeps it from stopping on SIGTERM. One test per lock,
// each with a second real user (nobody) holding it, and one with nobody planting at the instance
// lock's place; root only.
#include "ForeignClient.h"
#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitFor.h"

#include "dispatcher/DispatcherPreferences.h"
#include "platform/FileLock.h"
#include "platform/MountTable.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"
#include "service/ServiceInstanceLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace service;

namespace {

constexpr const char* kNeedsRoot = "only root can act as another user";
constexpr const char* kNobodyCannotReach = "another user cannot reach the sandbox here";

// Another real user's hold on the lock file at path for as long as the object lives, taken as that
// user can: the file opened read-only, or made where it is missing and the folder lets anyone add
// a file, then flock. The hold lives in a process of that user that ends with the object.
class LockHeldByNobody {
public:
    enum Result { Held = 0, CannotOpen = 1, CannotLock = 2 };

    explicit LockHeldByNobody(const std::string& path)
    {
        if (pipe2(mRelease, O_CLOEXEC) != 0)
            return;
        mResult = testing_support::runAsNobody([&] {
            close(mRelease[1]);
            const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW, 0644);
            if (fd < 0)
                return errno == ENOENT ? testing_support::kNobodyUnavailable : int(CannotOpen);
            if (flock(fd, LOCK_EX | LOCK_NB) != 0)
                return int(CannotLock);
            const pid_t keeper = testing_support::forkSingleThreaded();
            if (keeper == 0) {
                char byte = 0;
                while (read(mRelease[0], &byte, 1) < 0 && errno == EINTR) {
                }
                _exit(0);
            }
            return keeper > 0 ? int(Held) : testing_support::kNobodyUnavailable;
        });
        close(mRelease[0]);
    }
    ~LockHeldByNobody() { close(mRelease[1]); }
    LockHeldByNobody(const LockHeldByNobody&) = delete;
    LockHeldByNobody& operator=(const LockHeldByNobody&) = delete;

    bool nobodyUnavailable() const { return mResult != Held && mResult != CannotOpen && mResult != CannotLock; }
    int result() const { return mResult; }

private:
    int mRelease[2] = { -1, -1 };
    int mResult = -1;
};

class ServiceLock : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << kNeedsRoot;
        mService = std::make_unique<ServiceProcess>(ServiceProcess::writeScenario({ mDrive }));
    }
    // The ports folder as the first program to use it leaves it: root's, open to everyone.
    static void makePortsFolder() { ASSERT_TRUE(testing_support::makeOpenPortsFolder()); }
    // True when the service has handled everything a client sent before: a command to an object it
    // does not have is answered.
    bool answers(ForeignClient& client)
    {
        return client.call("NoSuchObject", "Command_GetDeviceName", {}, "Error_NoSuchObject").has_value();
    }
    static std::string locale()
    {
        return platform::plistStringValue(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any)
                                              .valuePlist("KZRLocale")
                                              .get());
    }
    static bool tableHasDisk(const std::string& diskId)
    {
        const auto volumes = platform::MountTable::mountedVolumes();
        return std::any_of(volumes.begin(), volumes.end(), [&](const auto& volume) { return volume.diskId == diskId; });
    }
    std::string clientName() const { return "/Applications/LockTest-" + std::to_string(getpid()); }

    const DriveRecord mDrive = makeDrive(DriveFamily::Standard, "8", 4);
    std::unique_ptr<ServiceProcess> mService;
};

}  // namespace

TEST_F(ServiceLock, AnotherUserCannotStallTheAllUsersPreferences)
{
    ASSERT_TRUE(mService->start()) << mService->log();
    ForeignClient client(clientName(), geteuid());
    ASSERT_TRUE(client.isBound());
    client.send("", "Command_SetLocale", { "fr" });
    ASSERT_TRUE(answers(client));
    ASSERT_EQ(locale(), "fr");

    // Every user reads the domain; its lock is another matter.
    const LockHeldByNobody held(platform::PreferenceDomain(kDispatcherPreferenceDomain, platform::PreferenceUser::Any).filePath()
                                + ".lock");
    if (held.nobodyUnavailable())
        GTEST_SKIP() << kNobodyCannotReach;
    client.send("", "Command_SetLocale", { "de" });
    EXPECT_TRUE(answers(client)) << "the service stopped answering";
    EXPECT_EQ(locale(), "de");
    EXPECT_EQ(mService->stop(), 0) << "SIGTERM did not end the service\n" << mService->log();
}

TEST_F(ServiceLock, AnotherUserCannotStallTheMountTable)
{
    makePortsFolder();
    // The table's folder is the service's own; nobody makes it first, to hold a lock in it.
    const int made = testing_support::runAsNobody([] {
        return mkdir(platform::MountTable::tableFolder().c_str(), 0755) == 0 ? 0 : testing_support::kNobodyUnavailable;
    });
    if (made != 0)
        GTEST_SKIP() << kNobodyCannotReach;
    const LockHeldByNobody held(platform::MountTable::tablePath() + ".lock");
    if (held.nobodyUnavailable())
        GTEST_SKIP() << kNobodyCannotReach;
    ASSERT_TRUE(mService->start()) << "the service did not come up\n" << mService->log();
    ForeignClient client(clientName(), geteuid());
    ASSERT_TRUE(client.isBound());
    EXPECT_TRUE(answers(client));
    EXPECT_TRUE(tableHasDisk("disk4s1")) << "the drive's volume was not mounted";
    EXPECT_EQ(mService->stop(), 0) << "SIGTERM did not end the service\n" << mService->log();
    EXPECT_FALSE(tableHasDisk("disk4s1")) << "the drive's volume was not unmounted";
}

TEST_F(ServiceLock, AnotherUserCannotKeepTheServiceFromStarting)
{
    makePortsFolder();
    // The lock's folder is the service's own; nobody makes it first, to hold a lock in it.
    const int made = testing_support::runAsNobody([] {
        return mkdir(ServiceInstanceLock::lockFolder().c_str(), 0755) == 0 ? 0 : testing_support::kNobodyUnavailable;
    });
    if (made != 0)
        GTEST_SKIP() << kNobodyCannotReach;
    const LockHeldByNobody held(ServiceInstanceLock::lockPath());
    if (held.nobodyUnavailable())
        GTEST_SKIP() << kNobodyCannotReach;
    ASSERT_TRUE(mService->start()) << "the service did not come up\n" << mService->log();
    ForeignClient client(clientName(), geteuid());
    ASSERT_TRUE(client.isBound());
    EXPECT_TRUE(answers(client));
    EXPECT_EQ(mService->stop(), 0) << "SIGTERM did not end the service\n" << mService->log();

    // One service at a time all the same.
    ASSERT_TRUE(mService->start()) << mService->log();
    ServiceProcess second(ServiceProcess::writeScenario({ mDrive }));
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.exitStatus(), 1);
}

// Processes of another user keep putting a link, a pipe or a file at the lock's place and
// removing it again: at each name on the way from the ports folder to the lock file, and at the
// lock file's name in the ports folder itself. Before each start a clean-up has taken the lock
// file and its folders away. The service starts every time.
TEST_F(ServiceLock, TheServiceStartsWhileAnotherUserKeepsPlantingAtTheLocksPlace)
{
    makePortsFolder();
    const std::string ports = platform::systemPath("/var/run/zerva");
    const std::string lock = ServiceInstanceLock::lockPath();
    std::vector<std::string> places;
    for (std::string path = lock; path.size() > ports.size(); path.resize(path.find_last_of('/')))
        places.push_back(path);
    if (const std::string inPorts = ports + lock.substr(lock.find_last_of('/')); inPorts != lock)
        places.push_back(inPorts);
    const auto removeOwnLockAndFolders = [&] {
        for (const std::string& place : places) {
            struct stat status {};
            if (lstat(place.c_str(), &status) == 0 && status.st_uid == geteuid())
                S_ISDIR(status.st_mode) ? rmdir(place.c_str()) : unlink(place.c_str());
        }
    };
    const auto anotherUsersEntryStands = [&] {
        return std::any_of(places.begin(), places.end(), [](const std::string& place) {
            struct stat status {};
            return lstat(place.c_str(), &status) == 0 && status.st_uid == testing_support::kNobody;
        });
    };

    testing_support::PlantingAsNobody planting(4, places,
        { testing_support::Planted::Link, testing_support::Planted::Pipe, testing_support::Planted::File }, true,
        ports + "/stop-planting");
    constexpr int kStarts = 20;
    int started = 0;
    for (int start = 0; start < kStarts; ++start) {
        removeOwnLockAndFolders();
        if (!testing_support::waitFor([&] { return anotherUsersEntryStands() || planting.anyEnded(); }) || planting.anyEnded())
            break;
        if (!mService->start()) {
            ADD_FAILURE() << "start " << start << " failed\n" << mService->log();
            continue;
        }
        ++started;
        EXPECT_EQ(mService->stop(), 0) << mService->log();
    }
    if (planting.stopAndTellWhetherNoneReached())
        GTEST_SKIP() << kNobodyCannotReach;
    EXPECT_EQ(started, kStarts);
}

TEST(ServiceStop, SigtermEndsTheServiceWhateverItWaitsFor)
{
    // The watch's grace, and time for the process to be reaped on a busy machine.
    constexpr std::chrono::milliseconds kStopBound { 2000 };

    // Each drive's volumes leave the mount table at the end, and each removal waits for the table's
    // lock while another program of the same user keeps it: far longer than a stop may take. The
    // watch ends the service.
    {
        std::vector<DriveRecord> drives;
        for (int disk = 2; disk < 8; ++disk)
            drives.push_back(makeDrive(DriveFamily::Standard, std::to_string(disk), disk));
        ServiceProcess service(ServiceProcess::writeScenario(drives));
        ASSERT_TRUE(service.start()) << service.log();
        const platform::ExclusiveFileLock table(platform::MountTable::tablePath() + ".lock");
        ASSERT_TRUE(table.held());
        EXPECT_EQ(service.stop(kStopBound), 1) << service.log();
        EXPECT_NE(service.log().find("did not stop within"), std::string::npos) << service.log();
    }

    // A client that asked a thousand times and never reads: its answers are kept, get a short last
    // try at the end and are dropped; the service stops cleanly.
    {
        ServiceProcess service(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 4) }));
        ASSERT_TRUE(service.start()) << service.log();
        ForeignClient unread("/bin/never-reads-" + std::to_string(getpid()), geteuid());
        ForeignClient reader("/bin/reads-" + std::to_string(getpid()), geteuid());
        ASSERT_TRUE(unread.isBound() && reader.isBound());
        for (int index = 0; index < 1000; ++index)
            unread.send("8", "Command_GetDeviceName");
        // Answered after the thousand: every one of them has been answered or kept by then.
        ASSERT_TRUE(reader.call("8", "Command_GetDeviceName", {}, "Command_GetDeviceName_Result")) << service.log();
        EXPECT_EQ(service.stop(kStopBound), 0) << service.log();
        EXPECT_EQ(service.log().find("did not stop within"), std::string::npos) << service.log();
    }
}
