/*
 * Checks how the mount table matches volumes to disks, stores them, and reads its file when
 * something foreign stands in its place. The plain cases go through addVolume, mountedVolumes and
 * removeVolumesOfDisk. The hostile ones run down a list of planted objects: each is set up in a
 * fresh sandbox, read once, and then replaced by adding a real volume. The planted files hold one
 * well-formed line, so a reader that accepted them would list a volume the tests can recognize.
 * Making files of another user takes root, so those cases are skipped otherwise.
 */
#include "platform/MountTable.h"

#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

using platform::MountedVolume;
using platform::MountTable;

namespace platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MountedVolume for failures to show volumes as text.
void PrintTo(const MountedVolume& volume, std::ostream* out)
{
    *out << volume.diskId << " at " << volume.mountPoint;
}

}  // namespace platform

TEST(MountTable, DiskMatchingKeepsDiskTenApart)
{
    EXPECT_TRUE(MountTable::volumeLiesOnDisk("disk1", "disk1"));
    EXPECT_TRUE(MountTable::volumeLiesOnDisk("disk1s2", "disk1"));
    // "disk1" is a prefix of "disk10s1", but the next character is another digit, so a plain
    // prefix comparison would wrongly match here.
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk10s1", "disk1"));
    // The relation runs one way: a partition lies on its disk, not the disk on its partition. An
    // empty disk name, though a prefix of every string, matches nothing.
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk1", "disk1s2"));
    EXPECT_FALSE(MountTable::volumeLiesOnDisk("disk1", ""));
}

TEST(MountTable, AddsAndRemovesVolumesOfOneDisk)
{
    ASSERT_TRUE(MountTable::addVolume({ "disk1s1", "/Volumes/One" }));
    ASSERT_TRUE(MountTable::addVolume({ "disk1s2", "/Volumes/One Two" }));
    ASSERT_TRUE(MountTable::addVolume({ "disk10s1", "/Volumes/Ten" }));
    // Adding an entry a second time succeeds but keeps one copy: four calls leave three volumes.
    ASSERT_TRUE(MountTable::addVolume({ "disk1s2", "/Volumes/One Two" }));
    EXPECT_EQ(MountTable::mountedVolumes().size(), 3u);

    const auto removed = MountTable::removeVolumesOfDisk("disk1");
    // The removed volumes come back in the order they were added, and disk10s1 stays in the table.
    EXPECT_EQ(removed, (std::vector<MountedVolume> { { "disk1s1", "/Volumes/One" }, { "disk1s2", "/Volumes/One Two" } }));
    EXPECT_EQ(MountTable::mountedVolumes(), (std::vector<MountedVolume> { { "disk10s1", "/Volumes/Ten" } }));
}

namespace {

constexpr uid_t kOtherUser = 65534;
const MountedVolume kPlanted { "disk9s1", "/Volumes/Fake Backup" };
// Disk and mount point separated by a tab, one volume per line, as the table's own format has it;
// otherwise a refusal could be mere failure to parse.
const std::string kPlantedLine = kPlanted.diskId + "\t" + kPlanted.mountPoint + "\n";

bool plantedVolumeShows(const std::vector<MountedVolume>& volumes)
{
    return std::find(volumes.begin(), volumes.end(), kPlanted) != volumes.end();
}

// Changes the owner of a link itself rather than its target, and leaves the group as it is.
bool giveTo(const std::string& path, uid_t owner)
{
    return lchown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

// Something at the table's place that is not a table of its keeper, made as root makes it for
// another user. Answers false when it cannot be made.
struct PlantedTable {
    const char* what;
    std::function<bool(const std::string& folder, const std::string& table)> plant;
};

const PlantedTable kPlantedTables[] = {
    { "a link to another user's 0600 file",
        [](const std::string& folder, const std::string& table) {
            const std::string secret = Sandbox::current().folder() + "/secret";
            testing_support::writeFile(secret, kPlantedLine, 0600);
            // The reader runs as root here, so the 0600 mode alone would not keep it from reading
            // the target.
            return giveTo(secret, kOtherUser) && mkdir(folder.c_str(), 0755) == 0 && symlink(secret.c_str(), table.c_str()) == 0;
        } },
    { "a pipe",
        [](const std::string& folder, const std::string& table) {
            // Opening a pipe for reading normally blocks until a writer comes, which is why the
            // read below runs with a time limit.
            return mkdir(folder.c_str(), 0755) == 0 && mkfifo(table.c_str(), 0644) == 0;
        } },
    { "a file of another user in the keeper's folder",
        [](const std::string&, const std::string& table) {
            testing_support::writeFile(table, kPlantedLine);
            return giveTo(table, kOtherUser);
        } },
    { "a folder and a table of another user",
        [](const std::string& folder, const std::string& table) {
            testing_support::writeFile(table, kPlantedLine);
            // File and folder agree on their owner, so merely comparing the two would let this
            // table through.
            return giveTo(table, kOtherUser) && giveTo(folder, kOtherUser);
        } },
    { "a link to a folder in place of the folder",
        [](const std::string& folder, const std::string&) {
            const std::string elsewhere = Sandbox::current().folder() + "/elsewhere";
            testing_support::writeFile(elsewhere + "/mounttab", kPlantedLine);
            // The table behind the link is a regular file of the right owner; only the link in the
            // folder's place is wrong.
            return symlink(elsewhere.c_str(), folder.c_str()) == 0;
        } },
    { "a folder that everyone may write",
        [](const std::string& folder, const std::string& table) {
            testing_support::writeFile(table, kPlantedLine);
            // Set with chmod because the mode given when a folder is made is reduced by the umask.
            return chmod(folder.c_str(), 0777) == 0;
        } },
};

// The volumes a reader lists now; a pipe that keeps the reader waiting is opened for writing once
// the patience has run out, so that the test ends.
std::vector<MountedVolume> readWithoutWaitingForAWriter(const std::string& table)
{
    // The async policy is needed: a deferred task would never report ready while it is being
    // polled.
    auto reading = std::async(std::launch::async, [] { return MountTable::mountedVolumes(); });
    const bool read = testing_support::waitFor(
        [&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    if (!read) {
        // Without O_NONBLOCK this open could itself wait for a reader. Opening and closing the
        // writing end releases the stuck reader, which then meets the end of the file.
        const int writer = open(table.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        ADD_FAILURE() << "the reader waited for a writer of the table";
    }
    return reading.get();
}

}  // namespace

// Whatever stands at the table's place, a reader takes only a regular file of the folder's owner
// in a folder no one else may write, without waiting; a keeper then writes a table of its own.
TEST(MountTable, ReadsOnlyARegularTableOfItsKeeper)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make files of another user";
    for (const PlantedTable& planted : kPlantedTables) {
        SCOPED_TRACE(planted.what);
        const CaseSandbox sandbox;
        const std::string folder = MountTable::tableFolder();
        const std::string table = MountTable::tablePath();
        // Makes just the parent, so that each case can put its own folder or link at the table
        // folder's place.
        ASSERT_TRUE(platform::makeFolders(platform::systemPath("/var/run/zerva"), 0755));
        ASSERT_TRUE(planted.plant(folder, table));

        EXPECT_FALSE(plantedVolumeShows(readWithoutWaitingForAWriter(table)));
        EXPECT_TRUE(MountTable::volumesInFile(table).empty());

        const MountedVolume own { "disk2s1", "/Volumes/Own" };
        ASSERT_TRUE(MountTable::addVolume(own));
        // Equality, not mere presence: nothing of the planted table may be carried over into the
        // new one.
        EXPECT_EQ(MountTable::mountedVolumes(), std::vector<MountedVolume> { own });
        struct stat info {};
        // lstat does not follow links, so a link still standing in the folder's place would fail
        // the check for a folder.
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

// A folder that another user made at the table's place is renamed aside for them, not entered,
// followed or removed.
TEST(MountTable, RootMovesAnotherUsersFolderAside)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make files of another user";
    ASSERT_TRUE(testing_support::makeOpenPortsFolder());
    const std::string ports = platform::systemPath("/var/run/zerva");
    testing_support::writeFile(MountTable::tablePath(), kPlantedLine);
    ASSERT_TRUE(giveTo(MountTable::tablePath(), kOtherUser));
    ASSERT_TRUE(giveTo(MountTable::tableFolder(), kOtherUser));

    ASSERT_TRUE(MountTable::prepareTableFolder());
    EXPECT_FALSE(plantedVolumeShows(MountTable::mountedVolumes()));
    // What follows the user number in the name is left open, so the folder is looked up by its
    // prefix.
    const std::vector<std::string> aside = testing_support::entriesStartingWith(ports, "mounts.of-user-65534-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing_support::readFile(aside[0] + "/mounttab"), kPlantedLine);
}
