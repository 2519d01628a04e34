/*
 * Calls SimulatedDrive directly: perform takes a command's name and its arguments as strings and
 * returns the reply's name, the reply's arguments and the broadcasts that go with them. Tests
 * start from a DriveRecord made by makeDrive, often adjusted first, and check the replies as well
 * as the state left in the record. Mounted volumes appear both in the mount table and as folders
 * below /Volumes, so the mount tests look at the two together. The last tests cover how commands
 * are described for the log and how a FaultPlan hands out its faults.
 */
#include "service/DriveCommandTable.h"
#include "service/FaultPlan.h"
#include "service/SimulatedDrive.h"

#include "platform/FileLock.h"
#include "platform/MountTable.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace service;
using Strings = std::vector<std::string>;

namespace {

// An encrypted drive with the administrator alice (id 1) and the user bob (id 2).
SimulatedDrive encryptedDrive(bool locked = false)
{
    // The "7" is the drive's id, with which its refusals begin, and 3 is its disk number, so the
    // two volumes below become disk3s1 and disk3s2 in the mount table.
    DriveRecord record = makeDrive(DriveFamily::Encrypted, "7", 3);
    record.volumes = { "Vault", "Vault Two" };
    record.users = { { 1, "alice", "alice-pw", true }, { 2, "bob", "bob-pw", false } };
    record.locked = locked;
    return SimulatedDrive(record);
}

// Gives the ids in the table's order. The tests compare the whole list, so a line left behind by
// another drive shows up too.
Strings diskIdsInTable()
{
    Strings ids;
    for (const auto& volume : platform::MountTable::mountedVolumes())
        ids.push_back(volume.diskId);
    return ids;
}

// Also false when nothing is at the path, so the tests use it to see that a mount point is gone.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST(DriveCommands, EveryFamilyAnswersTheFirstQuestionsWithTheLayoutClientsRead)
{
    // Families are reached by casting 0 to 7, so one added to the enum beyond that is not covered
    // until the bound is raised.
    for (int family = 0; family < 8; ++family) {
        // The ids run from d0 to d7, while the disk number is 4 for each family and comes back
        // below as the reply to Command_GetDiskNumber.
        SimulatedDrive drive(makeDrive(static_cast<DriveFamily>(family), "d" + std::to_string(family), 4));
        const DriveRecord& record = drive.record();
        SCOPED_TRACE(typeStringOf(record.family));
        EXPECT_EQ(drive.perform("Command_GetDeviceName", {}).replyArguments, Strings { record.name });
        EXPECT_EQ(drive.perform("Command_GetDeviceFeatures", {}).replyArguments, record.features);
        EXPECT_EQ(drive.perform("Command_GetDeviceEvents", {}).replyArguments, record.events);
        const CommandOutcome info = drive.perform("Command_GetDeviceInfo", {});
        EXPECT_EQ(info.replyCommand, "Command_GetDeviceInfo_Result");
        // Asserted and not just expected, because the indexes below would read past the end of a
        // shorter reply. Arguments 3 and 4 are covered by this count alone.
        ASSERT_EQ(info.replyArguments.size(), 6u);
        EXPECT_EQ(info.replyArguments[0], record.serial);
        EXPECT_EQ(info.replyArguments[1], record.connection);
        EXPECT_EQ(info.replyArguments[2], record.model);
        EXPECT_EQ(info.replyArguments[5], record.devicePath);
        EXPECT_EQ(drive.perform("Command_GetDiskNumber", {}).replyArguments, Strings { "4" });
        EXPECT_EQ(drive.perform("Command_GetDeviceButtonState", {}).replyArguments, Strings { "yes" });
    }
}

TEST(DriveCommands, ADriveRefusesCommandsOfOtherFamiliesAndShortArgumentLists)
{
    struct Case {
        DriveFamily family;
        const char* command;
        Strings arguments;
    };
    // One refusal covers several reasons: a command of another family, such as Command_GetUsers on
    // a Standard drive; a name that no family has; too few arguments, as in Command_AddUser with
    // four of its five or Command_GetRAIDStatus without a position; and a value outside the
    // accepted words, such as "maybe".
    const Case cases[] = {
        { DriveFamily::Standard, "Command_GetUsers", {} },
        { DriveFamily::Standard, "Command_Lock", {} },
        { DriveFamily::Enterprise, "Command_Unlock", { "1", "x" } },
        { DriveFamily::Encrypted, "Command_GetRAIDCount", {} },
        { DriveFamily::Encrypted, "Command_BuzzerSupported", {} },
        { DriveFamily::Usb3ComboButton, "Command_GetAlertStatus", {} },
        { DriveFamily::Usb3, "Command_NoSuchThing", {} },
        { DriveFamily::Encrypted, "Command_AddUser", { "x", "y", "1", "1" } },
        { DriveFamily::Enterprise, "Command_GetRAIDStatus", {} },
        { DriveFamily::Standard, "Command_SetDeviceButtonState", { "maybe" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.command);
        SimulatedDrive drive(makeDrive(each.family, "9", 0));
        const CommandOutcome outcome = drive.perform(each.command, each.arguments);
        EXPECT_EQ(outcome.replyCommand, "Error_WrongParams");
        // The reply has a name of its own instead of the command's name with _Result, so it
        // carries the drive's id and the command to tell which request was refused.
        EXPECT_EQ(outcome.replyArguments, (Strings { "9", each.command }));
        EXPECT_TRUE(outcome.broadcasts.empty());
    }
}

TEST(DriveCommands, RenamingChecksTheNameAndBroadcasts)
{
    SimulatedDrive drive(makeDrive(DriveFamily::Standard, "1", 2));
    CommandOutcome outcome = drive.perform("Command_SetDeviceName", { "Office Backup" });
    // Here and in the user, lock and encryption commands "1" means done and "0" refused. The
    // buzzer, RAID, e-mail and LED commands further down count the other way round, with "0" for
    // success.
    EXPECT_EQ(outcome.replyArguments, Strings { "1" });
    EXPECT_EQ(outcome.broadcasts, std::vector<Broadcast> { Broadcast::DeviceNameChanged });
    EXPECT_EQ(drive.record().name, "Office Backup");

    // The limit is 16 UTF-16 units, so 17 letters are one too many, while the 16 two-byte letters
    // below pass with their 32 bytes. An empty name, a byte that is not UTF-8 and a line break are
    // refused whatever the length.
    for (const std::string& bad : { std::string(), std::string(17, 'a'), std::string("bad\xff"), std::string("two\nlines") }) {
        outcome = drive.perform("Command_SetDeviceName", { bad });
        EXPECT_EQ(outcome.replyArguments, Strings { "0" });
        EXPECT_TRUE(outcome.broadcasts.empty());
    }
    // Sixteen UTF-16 units, more bytes.
    EXPECT_EQ(drive.perform("Command_SetDeviceName", { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" }).replyArguments, Strings { "1" });

    // A Fusion drive knows the command but keeps its name, so it answers with an ordinary "0" and
    // not with Error_WrongParams.
    SimulatedDrive fixed(makeDrive(DriveFamily::Fusion, "2", 3));
    EXPECT_EQ(fixed.perform("Command_SetDeviceName", { "Other" }).replyArguments, Strings { "0" });
}

// Administrators may add, remove and rename users and grant the right; others may change just
// their own login and password. Some requests fail even for an administrator with the right
// password: removing oneself, taking a login that is in use, and giving up the right as the last
// administrator.
TEST(DriveCommands, UserCommandsCheckTheActingUserAndChangeNothingWhenRefused)
{
    struct Case {
        const char* what;
        const char* command;
        Strings arguments;
        const char* code;
    };
    // Each argument list ends with the id and password of the acting user. Before them come the
    // user concerned and the new value, if there is one, or for Command_AddUser the login,
    // password and administrator flag. So "2", "robert", "2", "bob-pw" is bob renaming himself,
    // and with "alice-pw" at the end it fails, because the password has to be that of the acting
    // id.
    const Case cases[] = {
        { "add by administrator", "Command_AddUser", { "carol", "carol-pw", "0", "1", "alice-pw" }, "1" },
        { "add with a wrong password", "Command_AddUser", { "carol", "carol-pw", "0", "1", "wrong" }, "0" },
        { "add by a non-administrator", "Command_AddUser", { "carol", "carol-pw", "0", "2", "bob-pw" }, "0" },
        { "add with acting id 0 on a drive with users", "Command_AddUser", { "carol", "carol-pw", "1", "0", "" }, "0" },
        { "add a taken login", "Command_AddUser", { "bob", "x", "0", "1", "alice-pw" }, "0" },
        { "add a login of 17 characters", "Command_AddUser", { std::string(17, 'c'), "x", "0", "1", "alice-pw" }, "0" },
        { "add an empty password", "Command_AddUser", { "carol", "", "0", "1", "alice-pw" }, "0" },
        { "remove by administrator", "Command_RemoveUser", { "2", "1", "alice-pw" }, "1" },
        { "remove by a non-administrator", "Command_RemoveUser", { "1", "2", "bob-pw" }, "0" },
        { "remove oneself", "Command_RemoveUser", { "1", "1", "alice-pw" }, "0" },
        { "remove an unknown user", "Command_RemoveUser", { "5", "1", "alice-pw" }, "0" },
        { "rename by administrator", "Command_ChangeUserName", { "2", "robert", "1", "alice-pw" }, "1" },
        { "rename oneself", "Command_ChangeUserName", { "2", "robert", "2", "bob-pw" }, "1" },
        { "rename another as non-administrator", "Command_ChangeUserName", { "1", "al", "2", "bob-pw" }, "0" },
        { "rename to a taken login", "Command_ChangeUserName", { "2", "alice", "1", "alice-pw" }, "0" },
        { "rename with a wrong password", "Command_ChangeUserName", { "2", "robert", "2", "alice-pw" }, "0" },
        { "grant the right", "Command_ChangeUserIsAdmin", { "2", "1", "1", "alice-pw" }, "1" },
        { "grant the right as non-administrator", "Command_ChangeUserIsAdmin", { "2", "1", "2", "bob-pw" }, "0" },
        { "take the last administrator's right", "Command_ChangeUserIsAdmin", { "1", "0", "1", "alice-pw" }, "0" },
        { "change one's own password", "Command_ChangeUserPassword", { "2", "new-pw", "2", "bob-pw" }, "1" },
        { "change another's password as non-administrator", "Command_ChangeUserPassword", { "1", "new-pw", "2", "bob-pw" }, "0" },
        { "change a password with a wrong password", "Command_ChangeUserPassword", { "2", "new-pw", "1", "bob-pw" }, "0" },
        { "acting id that is no number", "Command_RemoveUser", { "2", "one", "alice-pw" }, "0" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // A new drive for each row, so that a row which succeeds, such as the removal of bob, does
        // not change the users that the next one starts with.
        SimulatedDrive drive = encryptedDrive();
        // Has to be a copy: a reference would follow the drive's own list, and comparing that with
        // itself would find no change.
        const auto usersBefore = drive.record().users;
        const CommandOutcome outcome = drive.perform(each.command, each.arguments);
        EXPECT_EQ(outcome.replyCommand, std::string(each.command) + "_Result");
        EXPECT_EQ(outcome.replyArguments, Strings { each.code });
        if (std::string(each.code) == "1") {
            EXPECT_EQ(outcome.broadcasts, std::vector<Broadcast> { Broadcast::UserListChanged });
        } else {
            EXPECT_TRUE(outcome.broadcasts.empty());
            const auto& usersAfter = drive.record().users;
            // The loop goes by the old size, so a list that has become shorter must stop the test
            // here.
            ASSERT_EQ(usersAfter.size(), usersBefore.size());
            for (size_t i = 0; i < usersBefore.size(); ++i) {
                EXPECT_EQ(usersAfter[i].login, usersBefore[i].login);
                EXPECT_EQ(usersAfter[i].password, usersBefore[i].password);
                EXPECT_EQ(usersAfter[i].administrator, usersBefore[i].administrator);
            }
        }
    }
}

TEST(DriveCommands, UserListAndUserInformationReplies)
{
    SimulatedDrive drive = encryptedDrive();
    EXPECT_EQ(drive.perform("Command_GetUsers", {}).replyArguments, (Strings { "1", "2" }));
    // These names do not follow the usual pattern: the request has no Command_ in front, and the
    // reply is called GetUserInfo_Result, without the "s" of the request.
    const CommandOutcome info = drive.perform("GetUsersInfo", { "2" });
    EXPECT_EQ(info.replyCommand, "GetUserInfo_Result");
    // The user's id, the administrator flag and the login, in this order. For an unknown id just
    // the id comes back, so the number of arguments tells the two apart.
    EXPECT_EQ(info.replyArguments, (Strings { "2", "0", "bob" }));
    EXPECT_EQ(drive.perform("GetUsersInfo", { "8" }).replyArguments, Strings { "8" });
    EXPECT_EQ(drive.perform("Command_CheckUserPassword", { "1", "alice-pw" }).replyArguments, Strings { "1" });
    // bob's password is a valid one on this drive, but it is compared with that of the user named,
    // here alice.
    EXPECT_EQ(drive.perform("Command_CheckUserPassword", { "1", "bob-pw" }).replyArguments, Strings { "0" });
}

TEST(DriveCommands, TheFirstAdministratorTurnsEncryptionOnAndDisablingTurnsItOff)
{
    SimulatedDrive drive(makeDrive(DriveFamily::Encrypted, "7", 3));
    // The lock status has three values: "2" for a drive without encryption, as here without users,
    // "1" for locked and "0" for unlocked.
    EXPECT_EQ(drive.perform("Command_GetLockStatus", {}).replyArguments, Strings { "2" });
    // The first user must be an administrator.
    EXPECT_EQ(drive.perform("Command_AddUser", { "ann", "ann-pw", "0", "0", "ann-pw" }).replyArguments, Strings { "0" });
    // Acting id 0 stands for no user and is accepted only while the drive has none. The flag "1"
    // makes ann an administrator, without which the same request has just been refused.
    EXPECT_EQ(drive.perform("Command_AddUser", { "ann", "ann-pw", "1", "0", "ann-pw" }).replyArguments, Strings { "1" });
    EXPECT_TRUE(drive.record().securityEnabled());
    // The first user gets id 1, which the commands below use as the acting id.
    EXPECT_EQ(drive.perform("Command_GetUsers", {}).replyArguments, Strings { "1" });
    EXPECT_EQ(drive.perform("Command_Unlock", { "1", "ann-pw" }).replyArguments, Strings { "1" });
    EXPECT_EQ(drive.perform("Command_GetLockStatus", {}).replyArguments, Strings { "0" });
    // Acting id 0 is no longer taken.
    EXPECT_EQ(drive.perform("Command_AddUser", { "eve", "eve-pw", "1", "0", "" }).replyArguments, Strings { "0" });

    EXPECT_EQ(drive.perform("Command_DisableEncryption", { "1", "wrong" }).replyArguments, Strings { "0" });
    const CommandOutcome disabled = drive.perform("Command_DisableEncryption", { "1", "ann-pw" });
    EXPECT_EQ(disabled.replyArguments, Strings { "1" });
    // Disabling encryption removes the users with it, so clients are told that the user list has
    // changed, and Command_GetUsers then replies without arguments.
    EXPECT_EQ(disabled.broadcasts, std::vector<Broadcast> { Broadcast::UserListChanged });
    EXPECT_FALSE(drive.record().securityEnabled());
    EXPECT_TRUE(drive.perform("Command_GetUsers", {}).replyArguments.empty());

    SimulatedDrive shared = encryptedDrive();
    // bob's password is right, so the refusal comes from his missing administrator right.
    EXPECT_EQ(shared.perform("Command_DisableEncryption", { "2", "bob-pw" }).replyArguments, Strings { "0" });
}

TEST(DriveCommands, LockAndUnlockTakeTheVolumesOfflineAndBringThemBack)
{
    SimulatedDrive drive = encryptedDrive();
    // Clears what the table may still hold for this drive's disk, so that the list below comes
    // from the mount that follows.
    drive.unmountVolumes();
    drive.mountVolumes();
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk3s1", "disk3s2" }));
    const std::string mountPoint = platform::systemPath("/Volumes/Vault Two");
    EXPECT_TRUE(isFolder(mountPoint));

    CommandOutcome outcome = drive.perform("Command_Lock", {});
    EXPECT_EQ(outcome.replyArguments, Strings { "1" });
    EXPECT_EQ(outcome.broadcasts, std::vector<Broadcast> { Broadcast::LockStatusChanged });
    // Locking takes the lines out of the table and also removes the folders that served as mount
    // points.
    EXPECT_TRUE(diskIdsInTable().empty());
    EXPECT_FALSE(isFolder(mountPoint));
    EXPECT_EQ(drive.perform("Command_GetLockStatus", {}).replyArguments, Strings { "1" });

    // alice's password with bob's id. A refused unlock sends no broadcast and leaves the volumes
    // offline.
    outcome = drive.perform("Command_Unlock", { "2", "alice-pw" });
    EXPECT_EQ(outcome.replyArguments, Strings { "0" });
    EXPECT_TRUE(outcome.broadcasts.empty());
    EXPECT_TRUE(diskIdsInTable().empty());

    // bob is no administrator, but any user of the drive may unlock it with the right password.
    outcome = drive.perform("Command_Unlock", { "2", "bob-pw" });
    EXPECT_EQ(outcome.replyArguments, Strings { "1" });
    EXPECT_EQ(outcome.broadcasts, std::vector<Broadcast> { Broadcast::LockStatusChanged });
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk3s1", "disk3s2" }));
    EXPECT_TRUE(isFolder(mountPoint));
    // Leaves no lines behind in the table, which the tests compare as a whole.
    drive.unmountVolumes();
}

TEST(DriveCommands, VolumesOfTwoDrivesWithOneNameGetTwoMountPoints)
{
    DriveRecord first = makeDrive(DriveFamily::Standard, "1", 2);
    DriveRecord second = makeDrive(DriveFamily::Standard, "2", 12);
    first.volumes = second.volumes = { "Backup" };
    SimulatedDrive a(first), b(second);
    a.mountVolumes();
    b.mountVolumes();
    const auto volumes = platform::MountTable::mountedVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].mountPoint, platform::systemPath("/Volumes/Backup"));
    // The first drive has already taken the folder Backup, so the second mount adds a number to
    // the volume's name instead of sharing the folder.
    EXPECT_EQ(volumes[1].mountPoint, platform::systemPath("/Volumes/Backup 1"));
    a.unmountVolumes();
    // The line of disk 12 stays: an unmount goes by the drive's own disk number and not by the
    // volume's name, which is the same for both drives.
    EXPECT_EQ(diskIdsInTable(), Strings { "disk12s1" });
    b.unmountVolumes();
}

// An unmount removes only the mount points that the drive's own mounts made: a folder that some
// other line of the table names for its disk, elsewhere or in the volumes folder, stays.
TEST(DriveCommands, UnmountRemovesOnlyTheMountPointsItMade)
{
    const std::string elsewhere = platform::systemPath("/Users/someone/Keep");
    const std::string inVolumes = platform::systemPath("/Volumes/Not Mine");
    for (const std::string& folder : { elsewhere, inVolumes })
        ASSERT_TRUE(platform::makeFolders(folder, 0755));
    // Both ids belong to disk 3, the number of the drive below, although that drive did not add
    // them. Its unmount therefore drops their lines from the table, and the test can see whether
    // it spares their folders.
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk3s3", elsewhere }));
    ASSERT_TRUE(platform::MountTable::addVolume({ "disk3s4", inVolumes }));

    SimulatedDrive drive = encryptedDrive();
    drive.mountVolumes();
    const std::string own = platform::systemPath("/Volumes/Vault");
    ASSERT_TRUE(isFolder(own));
    drive.unmountVolumes();
    EXPECT_TRUE(diskIdsInTable().empty());
    EXPECT_FALSE(isFolder(own));
    EXPECT_TRUE(isFolder(elsewhere));
    EXPECT_TRUE(isFolder(inVolumes));
}

// A mount point is the unmount's to remove from the moment it is made: also when the table then
// does not take the volume (another program of the service's user keeps the table's lock longer
// than a write waits).
TEST(DriveCommands, UnmountRemovesAMountPointMadeBeforeAFailedTableWrite)
{
    // The lock file lies beside the table, so the folder has to exist before the lock can be
    // taken.
    ASSERT_TRUE(platform::MountTable::prepareTableFolder());
    SimulatedDrive drive(makeDrive(DriveFamily::Standard, "8", 4));
    const std::string mountPoint = platform::systemPath("/Volumes/" + drive.record().volumes.at(0));
    {
        // Uses the name of the table's own lock file. While it is held here, mountVolumes can
        // still make the folder but cannot enter the volume in the table, which is the state that
        // the test needs.
        const platform::ExclusiveFileLock table(platform::MountTable::tablePath() + ".lock");
        ASSERT_TRUE(table.held());
        drive.mountVolumes();
        ASSERT_TRUE(isFolder(mountPoint));
        const Strings listed = diskIdsInTable();
        // Looks for this one volume instead of an empty list, since other lines in the table would
        // not matter here.
        ASSERT_EQ(std::find(listed.begin(), listed.end(), "disk4s1"), listed.end()) << "the table was written under another holder's lock";
    }
    // Comes after the inner block, whose end gives the lock back, so that the unmount can write
    // the table. It finds no line for the volume there and has to know the folder from the mount
    // itself.
    drive.unmountVolumes();
    EXPECT_FALSE(isFolder(mountPoint)) << "the mount point stayed behind";
}

TEST(DriveCommands, LockingADriveWithoutUsersFails)
{
    SimulatedDrive drive(makeDrive(DriveFamily::Encrypted, "7", 3));
    // Unlocking takes a user's id and password, so without users nobody could unlock the drive
    // again. The request is refused and the record stays unlocked.
    const CommandOutcome outcome = drive.perform("Command_Lock", {});
    EXPECT_EQ(outcome.replyArguments, Strings { "0" });
    EXPECT_FALSE(drive.record().locked);
}

TEST(DriveCommands, BuzzerRepliesEchoTheRequestToken)
{
    SimulatedDrive drive(makeDrive(DriveFamily::Usb3ComboButton, "4", 5));
    // "0" is the code for success and here means that there is a buzzer; a drive without one
    // answers "1".
    EXPECT_EQ(drive.perform("Command_BuzzerSupported", {}).replyArguments, Strings { "0" });
    // The second argument is a token of the client's choice. It comes back after the code, so a
    // client can match the reply to its request, in refusals as well as in successes.
    EXPECT_EQ(drive.perform("Command_SetBuzzerStatus", { "1", "17" }).replyArguments, (Strings { "0", "17" }));
    EXPECT_TRUE(drive.record().buzzerOn);
    // record() gives access to the drive's own state and not to a copy, so the change shows in the
    // next reply.
    drive.record().buzzerSupported = false;
    EXPECT_EQ(drive.perform("Command_BuzzerSupported", {}).replyArguments, Strings { "1" });
    EXPECT_EQ(drive.perform("Command_SetBuzzerStatus", { "0", "18" }).replyArguments, (Strings { "1", "18" }));
    // failure builds the reply for a command that failed. It has to keep the same form, with the
    // token after the code, even though this drive has no buzzer.
    EXPECT_EQ(drive.failure("Command_SetBuzzerStatus", { "1", "19" }).replyArguments, (Strings { "1", "19" }));
}

TEST(DriveCommands, RaidRepliesCarryCodePositionAndValues)
{
    DriveRecord record = makeDrive(DriveFamily::Enterprise, "8", 9);
    // The fields are the status, the two numbers of the GUID, the chunk size, the number of chunks
    // and the status of each disk. The second GUID number has all 64 bits set and is sent as a
    // signed value, hence the "-1" in the reply below.
    record.raids = { RaidVolume { 0, 12345, 0xFFFFFFFFFFFFFFFFull, 65536, 42, { 0, 8 } },
                     RaidVolume { 1, 1, 2, 4096, 7, { 1, 1, 12 } } };
    record.usedHDDSlots = { "1", "2" };
    record.canConfigureRAID = true;
    SimulatedDrive drive(record);
    struct Case {
        const char* command;
        Strings arguments;
        Strings reply;
    };
    // Replies begin with the code "0". If the command names a volume, its position follows and
    // then the values: "0", "1", "3" says that volume 1 has three disks. A position that does not
    // exist, 2 or -1, gives code "1" and the position back, whereas a missing one is answered with
    // Error_WrongParams.
    const Case cases[] = {
        { "Command_CanConfigureRAID", {}, { "0", "1" } },
        { "Command_GetHDDSlotsCount", {}, { "0", "2" } },
        { "Command_GetRAIDCount", {}, { "0", "2" } },
        { "Command_GetUsedHDDSlotsCount", {}, { "0", "2" } },
        { "Command_GetUsedHDDSlots", {}, { "0", "1", "2" } },
        { "Command_GetRAIDStatus", { "1" }, { "0", "1", "1" } },
        { "Command_GetRAIDGUID", { "0" }, { "0", "0", "12345", "-1" } },
        { "Command_GetRAIDChunkSize", { "0" }, { "0", "0", "65536" } },
        { "Command_GetRAIDChunksCount", { "1" }, { "0", "1", "7" } },
        { "Command_GetRAIDHDDCount", { "1" }, { "0", "1", "3" } },
        { "Command_GetRAIDHDDStatuses", { "1" }, { "0", "1", "1", "1", "12" } },
        { "Command_GetRAIDStatus", { "2" }, { "1", "2" } },
        { "Command_GetRAIDStatus", { "-1" }, { "1", "-1" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.command);
        const CommandOutcome outcome = drive.perform(each.command, each.arguments);
        EXPECT_EQ(outcome.replyCommand, std::string(each.command) + "_Result");
        EXPECT_EQ(outcome.replyArguments, each.reply);
    }
}

TEST(DriveCommands, AlertEmailAndLedCommands)
{
    DriveRecord record = makeDrive(DriveFamily::Enterprise, "8", 9);
    record.alertKinds = { 0, 2 };
    record.activeAlerts = { 2 };
    record.emails[0] = "a@example.com";
    SimulatedDrive drive(record);
    EXPECT_EQ(drive.perform("Command_GetDeviceAlertState", {}).replyArguments, Strings { "no" });
    CommandOutcome outcome = drive.perform("Command_SetDeviceAlertState", { "yes" });
    // The alert state is sent as a word and the reply repeats the new one, with no code in front.
    EXPECT_EQ(outcome.replyArguments, Strings { "yes" });
    EXPECT_EQ(outcome.broadcasts, std::vector<Broadcast> { Broadcast::SendAlert });
    // The first "0" is the code and the second one the alert kind 0, so the reply has three
    // arguments for two kinds.
    EXPECT_EQ(drive.perform("Command_GetAlertList", {}).replyArguments, (Strings { "0", "0", "2" }));
    EXPECT_EQ(drive.perform("Command_GetAlertStatus", {}).replyArguments, (Strings { "0", "1", "2" }));
    EXPECT_EQ(drive.perform("Command_GetEmailAddress", { "0" }).replyArguments, (Strings { "0", "a@example.com" }));
    EXPECT_EQ(drive.perform("Command_SetEmailAddress", { "4", "b@example.com" }).replyArguments, Strings { "0" });
    EXPECT_EQ(drive.perform("Command_GetEmailAddress", { "4" }).replyArguments, (Strings { "4", "b@example.com" }));
    // Positions run from 0 to 4. Setting an address at 5 gives the ordinary code "1", but reading
    // one there is answered with Error_WrongParams.
    EXPECT_EQ(drive.perform("Command_SetEmailAddress", { "5", "c@example.com" }).replyArguments, Strings { "1" });
    EXPECT_EQ(drive.perform("Command_GetEmailAddress", { "5" }).replyCommand, "Error_WrongParams");
    EXPECT_EQ(drive.perform("Command_SetMailSubject", { "Alert!" }).replyArguments, Strings { "0" });
    // The reply is the subject alone, whereas the reply to setting it is just a code.
    EXPECT_EQ(drive.perform("Command_GetMailSubject", {}).replyArguments, Strings { "Alert!" });
    EXPECT_EQ(drive.perform("Command_SetMailNotification", { "Notif_Raid", "1" }).replyArguments, Strings { "0" });
    EXPECT_EQ(drive.perform("Command_GetMailNotification", { "Notif_Raid" }).replyArguments, (Strings { "Notif_Raid", "1" }));
    // A notification that was never set reads as "0", under the name that was asked for.
    EXPECT_EQ(drive.perform("Command_GetMailNotification", { "Notif_Fan" }).replyArguments, (Strings { "Notif_Fan", "0" }));
    EXPECT_EQ(drive.perform("Command_LEDSupported", {}).replyArguments, Strings { "0" });
    EXPECT_EQ(drive.perform("Command_SetLEDStatus", { "1" }).replyArguments, Strings { "0" });
    // This "1" is the value set just before and no code, so here it does not mean a failure.
    EXPECT_EQ(drive.perform("Command_GetLEDStatus", {}).replyArguments, Strings { "1" });
}

// A password must not get into the log through a command's description. For a known command the
// arguments marked in secretArguments are hidden; an unknown name has no such marks, so none of
// its arguments is shown, just their number.
TEST(DriveCommands, TheLogDescriptionNeverShowsAPassword)
{
    // Bit i of secretArguments stands for argument i. The word SECRET goes to just the marked
    // places, so finding it in the text means that a marked argument was shown.
    for (const DriveCommand& command : DriveCommandTable::all()) {
        Strings arguments;
        for (unsigned i = 0; i < 6; ++i)
            arguments.push_back((command.secretArguments & (1u << i)) ? "SECRET" + std::to_string(i) : "plain" + std::to_string(i));
        const std::string text = DriveCommandTable::describe(command.name, arguments);
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    // Every argument that carries a password is marked.
    EXPECT_EQ(DriveCommandTable::find("Command_AddUser")->secretArguments, 0b10010u);
    // Bit 0 is the first argument and the rightmost digit. Here the new password is argument 1 and
    // the acting user's password argument 3, which gives 0b1010; Command_AddUser has them at 1 and
    // 4. The loop above takes the marks as given and could not notice a missing one, so these
    // values are written out.
    EXPECT_EQ(DriveCommandTable::find("Command_ChangeUserPassword")->secretArguments, 0b1010u);
    EXPECT_EQ(DriveCommandTable::find("Command_Unlock")->secretArguments, 0b10u);
    // Unknown commands show no argument at all, and no line can be broken in two.
    EXPECT_EQ(DriveCommandTable::describe("Command_Unknown", { "pw" }), "Command_Unknown [1 arguments not shown]");
    // The line break comes out as a backslash and an n, so a client cannot start a new line in the
    // log through an argument.
    EXPECT_EQ(DriveCommandTable::describe("Command_SetDeviceName", { "a\nb" }), "Command_SetDeviceName [a\\nb]");
}

TEST(DriveCommands, TheLogDescriptionIsCutShort)
{
    // The limit applies to the command's name and to its joined arguments separately, and the
    // number of bytes shown is the length before the cut. The long name has 3 * 1024 * 1024 =
    // 3145728 bytes, and the long command 8 + 1000 = 1008.
    constexpr size_t kLimit = platform::kLogQuoteLimit;
    const std::string longName(3 * 1024 * 1024, 'n');
    const std::string longCommand = "Command_" + std::string(1000, 'c');
    // The arguments are joined with a comma and a space before they are cut: 2000 letters and 1999
    // separators of two bytes make 5998, the number in the expected text.
    std::string manyShown = "x";
    for (int i = 1; i < 2000; ++i)
        manyShown += ", x";
    const struct {
        std::string command;
        Strings arguments;
        std::string expected;
        const char* why;
    } cases[] = {
        { "Command_SetDeviceName", { longName },
          "Command_SetDeviceName [" + longName.substr(0, kLimit) + "... (3145728 bytes)]", "one long argument" },
        { "Command_SetDeviceName", Strings(2000, "x"),
          "Command_SetDeviceName [" + manyShown.substr(0, kLimit) + "... (5998 bytes)]", "many short arguments" },
        { longCommand, { "pw" }, longCommand.substr(0, kLimit) + "... (1008 bytes) [1 arguments not shown]",
          "a long unknown command" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(DriveCommandTable::describe(test.command, test.arguments), test.expected) << test.why;
}

TEST(FaultPlan, FaultsApplyToTheirCommandsInOrderAndRunOut)
{
    // A fault has a kind, the command it is meant for and the number of times it applies; an empty
    // command fits any. Command_GetDeviceInfo passes over the Drop and uses up the single Delay,
    // so its second request gets nothing. Command_GetDeviceName then gets the Drop twice, and
    // nothing is left for the third time.
    FaultPlan plan;
    plan.add({ FaultKind::Drop, "Command_GetDeviceName", 2, 0 });
    plan.add({ FaultKind::Delay, "", 1, 50 });
    EXPECT_EQ(plan.take("Command_GetDeviceInfo")->kind, FaultKind::Delay);
    EXPECT_FALSE(plan.take("Command_GetDeviceInfo"));
    EXPECT_EQ(plan.take("Command_GetDeviceName")->kind, FaultKind::Drop);
    EXPECT_EQ(plan.take("Command_GetDeviceName")->kind, FaultKind::Drop);
    EXPECT_FALSE(plan.take("Command_GetDeviceName"));
    // Faults that have run out no longer count, so the plan is empty although nothing was removed
    // from it by hand.
    EXPECT_TRUE(plan.empty());
}
