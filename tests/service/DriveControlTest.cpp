/*
 * Checks setDriveValue on a SimulatedDrive built from a makeDrive record. An accepted change
 * returns true and reports one broadcast, while a refused one returns false with an error text and
 * no broadcast. The two table tests build a new drive for each row, so no row sees another's
 * change. The last test follows the Locked value into platform::MountTable, which is reached
 * without an instance and so is shared between tests.
 */
#include "service/DriveControl.h"

#include "platform/MountTable.h"

#include <gtest/gtest.h>

using namespace service;

TEST(DriveControl, ValuesChangeWithTheMatchingBroadcast)
{
    struct Case {
        DriveFamily family;
        const char* key;
        std::vector<std::string> values;
        Broadcast broadcast;
    };
    const Case cases[] = {
        { DriveFamily::Standard, "Name", { "Renamed" }, Broadcast::DeviceNameChanged },
        { DriveFamily::Encrypted, "Locked", { "1" }, Broadcast::LockStatusChanged },
        { DriveFamily::Encrypted, "RemoveUser", { "2" }, Broadcast::UserListChanged },
        { DriveFamily::Enterprise, "ActiveAlerts", { "0", "1" }, Broadcast::SendAlert },
        { DriveFamily::Enterprise, "ActiveAlerts", {}, Broadcast::SendAlert },
        { DriveFamily::Enterprise, "RAIDStatus", { "0", "3" }, Broadcast::SendAlert },
        { DriveFamily::Enterprise, "RAIDDiskStatus", { "0", "1", "8" }, Broadcast::SendAlert },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.key);
        DriveRecord record = makeDrive(each.family, "5", 6);
        // The RemoveUser row needs a second user here: removing "2" still leaves user 1, whereas
        // the table of refused changes shows that removing the sole user fails.
        record.users = { { 1, "a", "pw-a", true }, { 2, "b", "pw-b", false } };
        SimulatedDrive drive(record);
        std::vector<Broadcast> broadcasts;
        std::string error;
        EXPECT_TRUE(setDriveValue(drive, each.key, each.values, broadcasts, error)) << error;
        // Comparing the whole vector also fails the row when an extra or repeated broadcast is
        // reported.
        EXPECT_EQ(broadcasts, std::vector<Broadcast> { each.broadcast });
    }
}

TEST(DriveControl, RefusedChangesLeaveTheDriveAsItWas)
{
    struct Case {
        DriveFamily family;
        const char* key;
        std::vector<std::string> values;
    };
    // Several rows differ from an accepted change in one respect: Locked "1" passes on an
    // Encrypted drive but not on a Standard one, and ActiveAlerts takes numbers or an empty list
    // but not "fan".
    const Case cases[] = {
        { DriveFamily::Standard, "Colour", { "red" } },
        { DriveFamily::Standard, "Name", { "" } },
        { DriveFamily::Standard, "Locked", { "1" } },
        { DriveFamily::Encrypted, "RemoveUser", { "1" } },
        { DriveFamily::Enterprise, "RAIDStatus", { "7", "1" } },
        { DriveFamily::Enterprise, "RAIDDiskStatus", { "0", "9", "1" } },
        { DriveFamily::Enterprise, "ActiveAlerts", { "fan" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.key);
        DriveRecord record = makeDrive(each.family, "5", 6);
        if (each.family == DriveFamily::Encrypted)
            record.users = { { 1, "a", "pw-a", true } };
        SimulatedDrive drive(record);
        const std::string before = drive.record().name + std::to_string(drive.record().users.size())
            + std::to_string(drive.record().activeAlerts.size()) + std::to_string(drive.record().locked);
        std::vector<Broadcast> broadcasts;
        std::string error;
        EXPECT_FALSE(setDriveValue(drive, each.key, each.values, broadcasts, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(broadcasts.empty());
        EXPECT_EQ(drive.record().name + std::to_string(drive.record().users.size())
            + std::to_string(drive.record().activeAlerts.size()) + std::to_string(drive.record().locked), before);
    }
}

TEST(DriveControl, LockingBehindTheClientsBacksUnmountsTheVolumes)
{
    DriveRecord record = makeDrive(DriveFamily::Encrypted, "5", 6);
    record.users = { { 1, "a", "pw-a", true } };
    SimulatedDrive drive(record);
    drive.mountVolumes();
    // The later checks mean nothing unless a volume is mounted first. The exact count also
    // requires that earlier tests left the table empty.
    ASSERT_EQ(platform::MountTable::mountedVolumes().size(), 1u);
    std::vector<Broadcast> broadcasts;
    std::string error;
    ASSERT_TRUE(setDriveValue(drive, "Locked", { "1" }, broadcasts, error));
    EXPECT_TRUE(platform::MountTable::mountedVolumes().empty());
    // Unlocking alone must bring the volume back, as mountVolumes is not called again.
    ASSERT_TRUE(setDriveValue(drive, "Locked", { "0" }, broadcasts, error));
    EXPECT_EQ(platform::MountTable::mountedVolumes().size(), 1u);
    // The unlock mounted the volume again, so it is taken out before another test counts the
    // table.
    drive.unmountVolumes();
}
