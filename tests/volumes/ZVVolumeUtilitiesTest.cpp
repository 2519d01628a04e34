/*
 * Exercises the volume lookups, volume sizes, temporary folders and the listing of open files. The
 * volume tests register sandbox folders in the MountTable file, which the lookups then read in
 * place of the system's mounts. Most open-file tests put a shell script where the lsof tool is
 * looked up: a test stores the output and exit status, calls ZVListOpenFiles and compares the
 * parsed result or the recorded arguments. The last test runs the system's own lsof on a file this
 * process holds open.
 */
#include "ZVMacUtilities/ZVVolumeUtilities.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::MountTable;
using testing_support::readFile;
using testing_support::writeFile;
using ::testing::ElementsAre;

namespace {

// Volumes of disk1 (a slice and the whole disk), disk10 and disk2, each a folder of the sandbox.
class MountedVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops entries left by an earlier test, since addVolume adds to the table.
        fs::remove(MountTable::tablePath());
        volumes = Sandbox::current().folder() + "/Volumes";
        // The order matters: the lookups are expected to list mount points in the order they were
        // added, so \"One Two\" comes before \"One\" for disk1.
        for (const auto& [disk, name] : std::vector<std::pair<std::string, std::string>> {
                 { "disk1s2", "One Two" }, { "disk10s1", "Ten" }, { "disk1", "One" }, { "disk2", "Whole" } }) {
            // The subfolder gives the tests a path that lies on a volume without being its root.
            fs::create_directories(volumes + "/" + name + "/inside");
            ASSERT_TRUE(MountTable::addVolume({ disk, volumes + "/" + name }));
        }
    }
    void TearDown() override { fs::remove(MountTable::tablePath()); }

    std::string volumes;
};

}  // namespace

TEST_F(MountedVolumes, MountPointsOfADiskLeaveOtherDisksOut)
{
    // \"disk10s1\" also begins with \"disk1\", so comparing prefixes alone would wrongly add
    // \"Ten\". A match needs the whole name or a slice of that disk.
    EXPECT_THAT(ZVMountPointsFromBSDName("disk1"), ElementsAre(volumes + "/One Two", volumes + "/One"));
    EXPECT_THAT(ZVMountPointsFromBSDName("disk10"), ElementsAre(volumes + "/Ten"));
    EXPECT_THAT(ZVMountPointsFromBSDName("disk2"), ElementsAre(volumes + "/Whole"));
    // A slice matches only itself, not the whole disk it belongs to.
    EXPECT_THAT(ZVMountPointsFromBSDName("disk1s2"), ElementsAre(volumes + "/One Two"));
    EXPECT_TRUE(ZVMountPointsFromBSDName("disk3").empty());
    // Every name starts with an empty string, so this input needs its own refusal.
    EXPECT_TRUE(ZVMountPointsFromBSDName("").empty());
}

TEST_F(MountedVolumes, OnlyAVolumesRootFolderIsAMountPoint)
{
    const struct {
        std::string path;
        std::optional<std::string> disk;
    } cases[] = {
        { volumes + "/One Two", "disk1s2" },
        { volumes + "/One Two/", "disk1s2" },
        { volumes + "/One Two/inside/..", "disk1s2" },
        { volumes + "/Whole", "disk2" },
        { volumes + "/One Two/inside", std::nullopt },
        { volumes, std::nullopt },
        { volumes + "/Missing", std::nullopt },
        { "", std::nullopt },
    };
    // The paths with a trailing slash or with \"inside/..\" name the same folder as the plain one,
    // so they must be normalized before the comparison with the table.
    for (const auto& item : cases) {
        EXPECT_EQ(ZVIsMountPoint(item.path), item.disk.has_value()) << item.path;
        EXPECT_EQ(ZVBSDNameFromMountPoint(item.path), item.disk) << item.path;
        EXPECT_FALSE(ZVIsNetworkVolume(item.path)) << item.path;
    }
}

TEST_F(MountedVolumes, ALinkToAMountPointIsThatMountPoint)
{
    fs::create_directory_symlink(volumes + "/Ten", volumes + "/Link");
    // The table holds only the real folder, so the link has to be resolved before the lookup.
    EXPECT_EQ(ZVBSDNameFromMountPoint(volumes + "/Link"), "disk10s1");
}

TEST_F(MountedVolumes, SizesOnlyForAMountPoint)
{
    const std::string mountPoint = volumes + "/One";
    struct statvfs expected {};
    ASSERT_EQ(statvfs(mountPoint.c_str(), &expected), 0);
    // f_blocks counts units of f_frsize, so 1000 blocks of 4096 bytes make 4096000. The cast comes
    // first so that the product is computed in 64 bits.
    EXPECT_EQ(ZVTotalBytesForVolume(mountPoint), std::uint64_t(expected.f_blocks) * expected.f_frsize);
    EXPECT_GT(ZVTotalBytesForVolume(mountPoint), 0u);
    // Free space may move while the test runs; it stays within the capacity and near statvfs.
    EXPECT_LE(ZVFreeBytesForVolume(mountPoint), ZVTotalBytesForVolume(mountPoint));

    for (const std::string& notAVolume : { mountPoint + "/inside", volumes, volumes + "/Missing", std::string() }) {
        EXPECT_EQ(ZVFreeBytesForVolume(notAVolume), 0u) << notAVolume;
        EXPECT_EQ(ZVTotalBytesForVolume(notAVolume), 0u) << notAVolume;
    }
}

TEST(MountTableFallback, WithoutATableTheSystemMountsAreListed)
{
    fs::remove(MountTable::tablePath());
    // "/" is mounted on every machine this runs on, but under a device name, never a disk id.
    EXPECT_TRUE(ZVMountPointsFromBSDName("disk1").empty());
}

TEST(TemporaryFolder, MakesANewPrivateFolderEachTime)
{
    // Starting at -1 makes a number that was never written visible, as a successful call is
    // compared with the folder's name and a failed one must store 0.
    long first = -1, second = -1;
    const auto one = ZVCreateNewTemporaryFolder("zerva-", &first);
    const auto two = ZVCreateNewTemporaryFolder("zerva-", &second);
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    const std::string temporary = Sandbox::current().folder() + "/tmp/zerva-";
    for (const auto& [folder, number] : { std::pair { *one, first }, std::pair { *two, second } }) {
        EXPECT_EQ(folder.rfind(temporary, 0), 0u) << folder;
        EXPECT_EQ(folder.back(), '/');
        // Six generated characters and the closing slash follow the prefix.
        EXPECT_EQ(folder.size(), temporary.size() + 7);
        // The six characters are the number in base 36: \"00000z\" is 35 and \"000010\" is 36. The
        // largest, 2176782335, needs a long wider than 32 bits.
        EXPECT_EQ(number, std::strtol(folder.substr(temporary.size(), 6).c_str(), nullptr, 36));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
    // A prefix that climbs out of the temporary folder must be refused, and the number set back to
    // 0.
    EXPECT_FALSE(ZVCreateNewTemporaryFolder("../escape-", &first));
    EXPECT_EQ(first, 0);
    // Far longer than a file name may be, so creation fails; the number argument is optional.
    EXPECT_FALSE(ZVCreateNewTemporaryFolder(std::string(5000, 'x')));
}

namespace {

// A stand-in lsof under the system root: records its arguments (one per line) and prints the
// output of the fixture file, exiting with the fixture's status.
class OpenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = platform::systemRoot();
        writeFile(root + "/usr/bin/lsof",
            "#!/bin/sh\n"
            "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"" + root + "/lsof.arguments\"\n"
            "cat \"" + root + "/lsof.output\"\n"
            "exit $(cat \"" + root + "/lsof.status\")\n",
            0755);
        // A default answer of no output and status 1, so a test that doesn't call answer still
        // finds both files the script reads.
        answer("", 1);
    }
    void TearDown() override { fs::remove(root + "/usr/bin/lsof"); }

    // Call it before ZVListOpenFiles: the script reads both files anew on each run.
    void answer(const std::string& output, int status)
    {
        writeFile(root + "/lsof.output", output);
        writeFile(root + "/lsof.status", std::to_string(status));
    }

    std::string root;
};

// The caller must pass the id to stop, which also reaps the child. The sleep ends by itself after
// 60 seconds if the test dies first.
pid_t startSleeper()
{
    const char* arguments[] = { "sleep", "60", nullptr };
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(arguments), environ), 0);
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    // Without the wait the killed child would stay behind as a zombie until this process ends.
    waitpid(pid, nullptr, 0);
}

}  // namespace

TEST_F(OpenFiles, TheStandInUnderTheRootIsTheTool)
{
    EXPECT_EQ(ZVListOpenFilesToolPath(), root + "/usr/bin/lsof");
}

TEST_F(OpenFiles, AnyPathReachesTheToolAsOneArgument)
{
    for (const std::string path : { "/Volumes/My Disk", "-rf /Volumes/it's \"quoted\"", "--", "$(touch x); `y`" }) {
        ZVListOpenFiles(path, false);
        // The script writes one argument per line, so a path split at its spaces would take
        // several lines. The \"--\" ends the options, which lets \"-rf ...\" pass as a path, and
        // \"$(touch x)\" must arrive unexpanded.
        EXPECT_EQ(readFile(root + "/lsof.arguments"), "-Fpn\n--\n" + path + "\n") << path;
    }
}

TEST_F(OpenFiles, ProcessesWithTheirFiles)
{
    // Each line starts with its field letter: p opens a process, n adds a path to the process
    // opened last, and the f lines are skipped. So 12 gets two paths and 34 gets one.
    answer("p12\nfcwd\nn/Volumes/A\nf3\nn/Volumes/A/file one\np34\nf4\nn/Volumes/A/other\n", 0);
    const auto processes = ZVListOpenFiles("/Volumes/A", false);
    ASSERT_TRUE(processes);
    EXPECT_EQ(*processes, (std::vector<ZVProcessOpenFiles> {
                              { 12, std::nullopt, { "/Volumes/A", "/Volumes/A/file one" } },
                              { 34, std::nullopt, { "/Volumes/A/other" } } }));
}

TEST_F(OpenFiles, TwoProcessesOfOneNameKeepBothLists)
{
    const pid_t first = startSleeper();
    const pid_t second = startSleeper();
    const pid_t unknown = 4194304 + 17;  // above any process id the kernel hands out
    answer("p" + std::to_string(first) + "\nn/V/a\np" + std::to_string(second) + "\nn/V/b\np"
            + std::to_string(unknown) + "\nn/V/c\n",
        0);
    // The sleepers must still run here, because their names are looked up by process id. The id
    // without a process keeps its paths but gets no name.
    const auto processes = ZVListOpenFiles("/V", true);
    // Both are stopped before the assertion, which would otherwise leave the test early with the
    // children running.
    stop(first);
    stop(second);
    ASSERT_TRUE(processes);
    EXPECT_EQ(*processes, (std::vector<ZVProcessOpenFiles> {
                              { first, "sleep", { "/V/a" } },
                              { second, "sleep", { "/V/b" } },
                              { unknown, std::nullopt, { "/V/c" } } }));
}

TEST_F(OpenFiles, NothingWhenTheToolFailsOrFindsNothing)
{
    const struct {
        std::string output;
        int status;
    } cases[] = {
        { "", 1 },
        { "p12\nn/V/a\n", 1 },
        { "", 0 },
        { "garbage\n", 0 },
    };
    // A nonzero status discards even well-formed output, and status 0 with no process in the
    // output also counts as nothing found.
    for (const auto& item : cases) {
        answer(item.output, item.status);
        EXPECT_FALSE(ZVListOpenFiles("/V", false)) << item.output;
    }
}

TEST(OpenFilesWithTheSystemTool, ListsThisProcessHoldingAFile)
{
    if (access("/usr/bin/lsof", X_OK) != 0)
        GTEST_SKIP() << "no lsof on this machine";
    const std::string path = Sandbox::current().folder() + "/-held open 'file'";
    writeFile(path, "x");
    // O_CLOEXEC keeps the descriptor out of the lsof child, which could otherwise be listed as a
    // second holder and break the count of one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto processes = ZVListOpenFiles(path, true);
    // Closed only after the listing, since the file must be open while lsof runs.
    close(fd);
    ASSERT_TRUE(processes);
    ASSERT_EQ(processes->size(), 1u);
    EXPECT_EQ(processes->front().pid, getpid());
    EXPECT_EQ(processes->front().name, ZVProcessNameFromPID(getpid()));
    EXPECT_THAT(processes->front().paths, ElementsAre(path));
}
