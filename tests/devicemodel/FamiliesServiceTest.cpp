// The buzzer, encryption and enterprise families against the device service stand-in, a separate
// process, over the real ports: first replies, follow-up chains, broadcasts and what a user does.

#include "BuzzerRequester.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "Models/Device.h"
#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "dispatcher/DispatcherRoot.h"
#include "service/DriveRecord.h"
#include "FamilyTestSupport.h"
#include "InProcessService.h"
#include "Models/Kyroentreprise.h"
#include "Models/ServiceMessaging.h"
#include "tests/support/ServiceProcess.h"
#include "Models/USB3Entreprise.h"
#include "Models/USB3comboButton.h"
#include "Models/User.h"
#include "platform/SystemRoot.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

// One command as the service logged it.
struct Logged {
    std::string command;
    std::string arguments;  // as logged, without the brackets
};

// Runs a service process loaded with a test's drives and a client device list against it. Tests
// read the client's state through the list and check the service's log for what was really sent.
// start() has to come first, because the helpers below dereference list and service without a
// check.
class FamiliesServiceTest : public ::testing::Test {
protected:
    // Takes the client down before the service, the list first. Left to the destructors, members
    // would go in reverse order of declaration and the service would end while root still existed.
    void TearDown() override
    {
        list.reset();
        root.reset();
        service.reset();
    }

    // An ASSERT that fails in here returns from start() alone; the test body that called it still
    // runs on.
    void start(const std::vector<service::DriveRecord>& drives)
    {
        service.emplace(ServiceProcess::writeScenario(drives));
        ASSERT_TRUE(service->start()) << service->log();
        list = std::make_unique<DeviceArrayController>();
        list->start();
        // Being listed is only the beginning: a family's own values arrive with later replies, so
        // each test goes on to wait for the ones it needs.
        ASSERT_TRUE(waitUntil([&] { return list->availableDevices().size() == qsizetype(drives.size()); }, 20000));
    }

    // Looks a drive up by its exact id. The result is null when no listed drive has that id, and
    // also when the drive is of another class than Family, since qobject_cast then gives null.
    template <typename Family = Device>
    Family* device(const std::string& id) const
    {
        for (DeviceController* controller : list->availableDevices()) {
            if (controller->deviceId() == QString::fromStdString(id))
                return qobject_cast<Family*>(controller->mDevice());
        }
        return nullptr;
    }
    // The id must name a listed drive, because the lookup result is dereferenced directly.
    DeviceController* controller(const std::string& id) const { return device(id)->mDeviceController(); }

    // The commands that drive id received, in the order the service carried them out.
    std::vector<Logged> logged(const std::string& id) const
    {
        std::vector<Logged> commands;
        // The log is fetched and parsed anew on each call, so a count used inside waitUntil sees
        // commands that arrived since the last try.
        std::istringstream lines(service->log());
        const std::string prefix = "drive " + id + ": ";
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(prefix);
            if (at == std::string::npos)
                continue;
            const std::string rest = line.substr(at + prefix.size());
            // For "Command_SetBuzzerStatus [1, 1] -> ..." open is 23 and close is 29, so the
            // command is the first 23 characters and the arguments are the 29 - 23 - 2 = 4
            // characters "1, 1". Empty brackets give an empty string.
            const size_t open = rest.find(" [");
            const size_t close = rest.find("] -> ");
            // Lines about the drive that lack either mark are not commands and are passed over.
            if (open == std::string::npos || close == std::string::npos)
                continue;
            commands.push_back({ rest.substr(0, open), rest.substr(open + 2, close - open - 2) });
        }
        return commands;
    }
    int loggedCount(const std::string& id, const std::string& command) const
    {
        int count = 0;
        for (const Logged& each : logged(id))
            count += each.command == command ? 1 : 0;
        return count;
    }
    // Returns one entry per matching command in log order, so a single comparison checks both how
    // often it was sent and with what.
    std::vector<std::string> loggedArguments(const std::string& id, const std::string& command) const
    {
        std::vector<std::string> arguments;
        for (const Logged& each : logged(id)) {
            if (each.command == command)
                arguments.push_back(each.arguments);
        }
        return arguments;
    }
    // Changes the simulated drives from outside the client, as another program would. An empty
    // answer counts as failure, like any first element other than "1".
    bool control(const std::string& command, const std::vector<std::string>& arguments)
    {
        const std::vector<std::string> answer = service->control(command, arguments);
        return !answer.empty() && answer[0] == "1";
    }

    // The client root, owned by the fixture as the application owns it.
    std::optional<ClientRootOwner> root { std::in_place };
    // Created in start(), since the process needs the scenario written from the test's drives.
    std::optional<ServiceProcess> service;
    std::unique_ptr<DeviceArrayController> list;
};

service::DriveRecord encryptedDrive(const std::string& id, int disk)
{
    service::DriveRecord drive = service::makeDrive(service::DriveFamily::Encrypted, id, disk);
    // Each user has an id, a name, a password and an administrator flag. The tests rely on the
    // ids: 1 unlocks as alice, and removing user 2 removes bob.
    drive.users = { { 1, "alice", "alice-secret-1", true }, { 2, "bob", "bob-secret-2", false } };
    drive.locked = true;
    return drive;
}

// Builds a drive whose values differ enough for a mixed-up field to show. alertsOn decides how far
// the client reads: only with alerts on does it write the state back and ask for the full RAID
// information.
service::DriveRecord enterpriseDrive(const std::string& id, int disk, bool alertsOn)
{
    service::DriveRecord drive = service::makeDrive(service::DriveFamily::Enterprise, id, disk);
    drive.alertsEnabled = alertsOn;
    // Alert 0 is the temperature alert and 1 the fan alert, as the readings in the tests show.
    drive.activeAlerts = { 0 };
    drive.canConfigureRAID = true;
    drive.hddSlotsCount = 4;
    drive.usedHDDSlots = { "0", "1", "3" };
    // Each volume lists its status, the two halves of its GUID, chunk size, number of chunks and
    // disk statuses. The first GUID half has its top bit set, so it is negative as signed text,
    // and 8000000000 doesn't fit in 32 bits.
    drive.raids = { { 0, 0x8000000000000001ULL, 42, 65536, 8000000000ULL, { 1, 8 } }, { 12, 7, 9, 4096, 3, { 0 } } };
    drive.emails = { "ops@example.com", "", "night@example.com", "", "" };
    drive.mailSubject = "";
    drive.mailNotifications["Notif_Fan"] = true;
    drive.ledSupported = true;
    drive.ledOn = true;
    return drive;
}

// Picks the follow-up chain out of the log, so that its order can be compared even where other
// readings fall in between.
bool isChainCommand(const std::string& command)
{
    return command == "Command_GetEmailAddress" || command == "Command_GetMailSubject"
        || command == "Command_GetMailNotification" || command == "Command_LEDSupported" || command == "Command_GetLEDStatus";
}

}  // namespace

TEST_F(FamiliesServiceTest, TheBuzzerSwitchFollowsTheDriveAndAFailureReachesItsRequester)
{
    service::DriveRecord silent = service::makeDrive(service::DriveFamily::Usb3ComboButton, "mute", 3);
    silent.buzzerSupported = false;
    start({ service::makeDrive(service::DriveFamily::Usb3ComboButton, "buzz", 2), silent });
    auto* buzz = device<USB3comboButton>("buzz");
    auto* mute = device<USB3comboButton>("mute");
    ASSERT_TRUE(buzz && mute);
    ASSERT_TRUE(waitUntil([&] { return controller("buzz")->isBuzzerSupported(); }));
    // Support being absent can't be waited for, as the flag may read false before any reply. The
    // round trip gives the reply for "mute" time to arrive before the check.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(controller("mute")->isBuzzerSupported());

    BuzzerRequester requester;
    buzz->setBuzzerEnabled(true, &requester);
    ASSERT_TRUE(waitUntil([&] { return controller("buzz")->isBuzzerEnabled(); }));
    EXPECT_EQ(loggedArguments("buzz", "Command_SetBuzzerStatus"), std::vector<std::string> { "1, 1" });

    // The injected fault makes the next switch fail. The requester must then be told which device
    // failed, and the flag must keep the last value the drive accepted, which is true.
    ASSERT_TRUE(control("Control_InjectFault", { "buzz", "fail", "Command_SetBuzzerStatus", "1", "0" }));
    buzz->setBuzzerEnabled(false, &requester);
    ASSERT_TRUE(waitUntil([&] { return requester.failures.size() == 1; }));
    EXPECT_EQ(requester.failures[0], buzz);
    EXPECT_TRUE(controller("buzz")->isBuzzerEnabled());

    // No fault is injected here: the drive has no buzzer, so the request fails by itself and is
    // reported to the same requester as a second failure.
    mute->setBuzzerEnabled(true, &requester);
    ASSERT_TRUE(waitUntil([&] { return requester.failures.size() == 2; }));
    EXPECT_EQ(requester.failures[1], mute);
    EXPECT_FALSE(controller("mute")->isBuzzerEnabled());
    // Successful and failed requests alike must be dropped once answered, or the count would stay
    // above zero.
    EXPECT_EQ(buzz->pendingBuzzerRequests() + mute->pendingBuzzerRequests(), 0);
}

TEST_F(FamiliesServiceTest, UsersAndLockStateFollowTheDriveAndItsBroadcastsReachOnlyEncryptedDrives)
{
    // The standard and the enterprise drive are there for comparison: the broadcasts at the end
    // must not make the client query them.
    start({ encryptedDrive("crypt", 2), service::makeDrive(service::DriveFamily::Standard, "plain", 3),
            enterpriseDrive("ent", 4, false) });
    auto* crypt = device<Kyroentreprise>("crypt");
    ASSERT_NE(crypt, nullptr);
    // The number of users can be right before their names are known, since each user's details
    // come from a separate request. The wait therefore includes bob's name, the last to be asked
    // for.
    ASSERT_TRUE(waitUntil([&] { return crypt->lockState() == LockState::Locked && crypt->countUsers() == 2
                                    && crypt->getUserAtIndex(1)->mName() == QStringLiteral("bob"); }));
    EXPECT_TRUE(crypt->securityIsEnabled());
    EXPECT_EQ(crypt->nextLockAction(), QStringLiteral("Unlock device..."));
    EXPECT_EQ(crypt->getUserAtIndex(0)->mName(), QStringLiteral("alice"));
    EXPECT_TRUE(crypt->getUserAtIndex(0)->isAdmin());
    EXPECT_FALSE(crypt->getUserAtIndex(1)->isAdmin());
    // The first replies in order: the user list, one information request per user, the lock status.
    std::vector<std::string> family;
    // Readings common to all drives are left out, so only the order within this family is
    // compared. A command without arguments ends in a space because of the way the two parts are
    // joined.
    for (const Logged& each : logged("crypt")) {
        if (each.command == "Command_GetUsers" || each.command == "GetUsersInfo" || each.command == "Command_GetLockStatus")
            family.push_back(each.command + " " + each.arguments);
    }
    EXPECT_EQ(family, (std::vector<std::string> { "Command_GetUsers ", "GetUsersInfo 1", "GetUsersInfo 2",
                                                  "Command_GetLockStatus " }));

    // The status item's unlock: the typed password goes with the command, then the drive is read again.
    User* alice = crypt->getUserAtIndex(0);
    // A QPointer turns null when its object is destroyed, which lets the test see later that bob's
    // record was really deleted and not just taken off the list.
    QPointer<User> bob = crypt->getUserAtIndex(1);
    alice->setMPassword(QStringLiteral("alice-secret-1"));
    sendToDeviceService(crypt->deviceId(), crypt->forwarderName(), QStringLiteral("Command_Unlock"),
                        { QString::number(alice->userId()), alice->mPassword() });
    ASSERT_TRUE(waitUntil([&] { return crypt->lockState() == LockState::Unlocked; }));
    crypt->updateDiskNumber();
    // The name follows from disk number 2, given to the drive at the start.
    ASSERT_TRUE(waitUntil([&] { return crypt->BSDName() == QStringLiteral("disk2"); }));
    EXPECT_EQ(crypt->nextLockAction(), QStringLiteral("Lock device"));

    // Another client removes bob: the list is read again, alice stays the same object.
    ASSERT_TRUE(control("Control_SetValue", { "crypt", "RemoveUser", "2" }));
    ASSERT_TRUE(waitUntil([&] { return crypt->countUsers() == 1; }));
    // The refresh must match users to existing records. A rebuilt list would leave this pointer
    // dangling and lose the password typed into the old object.
    EXPECT_EQ(crypt->getUserAtIndex(0), alice);
    EXPECT_EQ(alice->mPassword(), QStringLiteral("alice-secret-1"));
    // The record may be destroyed some time after it leaves the list, so this is waited for too.
    EXPECT_TRUE(waitUntil([&] { return bob.isNull(); }));

    sendToDeviceService(crypt->deviceId(), crypt->forwarderName(), QStringLiteral("Command_Lock"));
    ASSERT_TRUE(waitUntil([&] { return crypt->lockState() == LockState::Locked; }));
    EXPECT_TRUE(serviceRoundTrip());
    // Only the encrypted drive was asked by the two broadcasts.
    for (const char* other : { "plain", "ent" }) {
        SCOPED_TRACE(other);
        EXPECT_EQ(loggedCount(other, "Command_GetLockStatus"), 0);
        EXPECT_EQ(loggedCount(other, "Command_GetUsers"), 0);
    }
    // The first reading and bob's removal account for two user lists; the first reading, the
    // unlock and the lock account for three status requests. Lower bounds leave room for
    // additional readings.
    EXPECT_GE(loggedCount("crypt", "Command_GetUsers"), 2);
    EXPECT_GE(loggedCount("crypt", "Command_GetLockStatus"), 3);
}

TEST_F(FamiliesServiceTest, APasswordTypedAtLogInReachesNoLogWithTracingOn)
{
    const std::string secret = "Typed-At-Login-7731";
    // The name given here decides the file that is read back below, so it is set before tracing is
    // switched on.
    ZVGetLogFileName("FamiliesServiceTest");
    ZVEnableTrace(true);
    service::DriveRecord drive = encryptedDrive("vault", 2);
    // Alice gets a password distinctive enough to search for in both logs.
    drive.users[0].password = secret;
    start({ drive });
    auto* vault = device<Kyroentreprise>("vault");
    ASSERT_TRUE(waitUntil([&] { return vault->lockState() == LockState::Locked && vault->countUsers() == 2; }));
    User* alice = vault->getUserAtIndex(0);
    alice->setMPassword(QString::fromStdString(secret));
    sendToDeviceService(vault->deviceId(), vault->forwarderName(), QStringLiteral("Command_Unlock"),
                        { QStringLiteral("1"), alice->mPassword() });
    ASSERT_TRUE(waitUntil([&] { return vault->lockState() == LockState::Unlocked; }));
    // A refresh of the list keeps the user and its password; a new password replaces it.
    ASSERT_TRUE(control("Control_SetValue", { "vault", "RemoveUser", "2" }));
    ASSERT_TRUE(waitUntil([&] { return vault->countUsers() == 1; }));
    alice->setMPassword(QStringLiteral("replaced"));
    // The client is torn down while tracing is still on, so anything written during destruction is
    // searched as well. The service stays up, because its log is read below.
    list.reset();
    root.reset();
    ZVEnableTrace(false);

    std::ifstream file(platform::homePath("Library/Logs/FamiliesServiceTest.log"));
    std::stringstream trace;
    trace << file.rdbuf();
    // This must hold before the next check means anything: a missing or empty file would contain
    // no password either.
    ASSERT_NE(trace.str().find("Lock status changed"), std::string::npos) << "the trace was written";
    EXPECT_EQ(trace.str().find(secret), std::string::npos);
    EXPECT_EQ(service->log().find(secret), std::string::npos);
    // Shows that the unlock was logged with its argument masked, so the password isn't absent
    // merely because the command was never recorded.
    EXPECT_NE(service->log().find("Command_Unlock [1, <secret>]"), std::string::npos);
}

TEST_F(FamiliesServiceTest, TheEnterpriseReadingRunsItsChainOneRequestAtATimeAndFillsEveryValue)
{
    start({ enterpriseDrive("ent", 2, true), enterpriseDrive("off", 3, false) });
    auto* ent = device<USB3Entreprise>("ent");
    ASSERT_NE(ent, nullptr);
    // The LED status ends the follow-up chain, and the second volume's disk statuses belong to the
    // RAID readings, so both branches must have got far enough. The size test comes before
    // raids()[1] to keep the index in range.
    ASSERT_TRUE(waitUntil([&] {
        return ent->LEDStatus() && ent->canConfigureRAID() && ent->raids().size() == 2
            && ent->raids()[1]->hddStatuses().size() == 1 && ent->usedHDDSlots().size() == 3;
    }));
    EXPECT_TRUE(serviceRoundTrip());

    const std::vector<Logged> all = logged("ent");
    ASSERT_GE(all.size(), 6u);
    std::vector<std::string> first;
    for (size_t i = 0; i < 6; ++i)
        first.push_back(all[i].command);
    // The first three commands are not compared; the enterprise family's own readings are expected
    // from the fourth on, in this order.
    EXPECT_EQ(std::vector<std::string>(first.begin() + 3, first.end()),
              (std::vector<std::string> { "Command_GetDeviceAlertState", "Command_GetAlertList", "Command_GetAlertStatus" }));
    // Comparing the whole filtered list proves the order and also that no step was repeated or
    // left out.
    std::vector<std::string> chain;
    for (const Logged& each : all) {
        if (isChainCommand(each.command))
            chain.push_back(each.command + " " + each.arguments);
    }
    EXPECT_EQ(chain, (std::vector<std::string> {
                         "Command_GetEmailAddress 0", "Command_GetEmailAddress 1", "Command_GetEmailAddress 2",
                         "Command_GetEmailAddress 3", "Command_GetEmailAddress 4", "Command_GetMailSubject ",
                         "Command_GetMailNotification Notif_Temp", "Command_GetMailNotification Notif_Fan",
                         "Command_GetMailNotification Notif_Raid", "Command_LEDSupported ", "Command_GetLEDStatus " }));
    // Alerts on: written back once, which reads the status and the full RAID info.
    EXPECT_EQ(loggedArguments("ent", "Command_SetDeviceAlertState"), std::vector<std::string> { "yes" });
    EXPECT_EQ(loggedCount("ent", "Command_CanConfigureRAID"), 1);
    // One reading belongs to the opening sequence and one follows the write-back.
    EXPECT_EQ(loggedCount("ent", "Command_GetAlertStatus"), 2);
    EXPECT_EQ(loggedCount("off", "Command_SetDeviceAlertState"), 0);
    EXPECT_EQ(loggedCount("off", "Command_CanConfigureRAID"), 0);

    EXPECT_TRUE(ent->alertsEnabled());
    EXPECT_EQ(ent->temperatureAlertStatus(), 1);
    EXPECT_EQ(ent->fanAlertStatus(), 0);
    EXPECT_EQ(ent->emails(), (QStringList { "ops@example.com", "", "night@example.com", "", "" }));
    EXPECT_EQ(ent->emailSubject(), ent->name() + QStringLiteral(" notification"));
    // The index follows the order in which the chain asks: 0 is Notif_Temp and 1 is Notif_Fan, the
    // only one switched on for this drive.
    EXPECT_FALSE(ent->notificationState(0));
    EXPECT_TRUE(ent->notificationState(1));
    EXPECT_TRUE(ent->hasLEDSupport());
    EXPECT_EQ(ent->hddSlotsCount(), 4);
    EXPECT_EQ(ent->usedHDDSlots(), (QStringList { "0", "1", "3" }));
    EXPECT_EQ(ent->raidGUID(0), (RAIDGUID { 0x8000000000000001ULL, 42 })) << "the high bit survives the signed text";
    EXPECT_EQ(ent->raidChunkSize(0), 65536u);
    EXPECT_EQ(ent->raidChunksCount(0), 8000000000ULL);
    EXPECT_EQ(ent->raidHDDCount(0), 2);
    EXPECT_EQ(ent->raidStatus(1), 12);
    const QVariantList disks = ent->raidHDDStatuses(0);
    ASSERT_EQ(disks.size(), 2);
    // Positions in the lists count from 0, but the index stored in a disk or volume record counts
    // from 1, so the second entry holds 2.
    EXPECT_EQ(disks[1].toMap().value("index"), QVariant(2));
    EXPECT_EQ(disks[1].toMap().value("status"), QVariant(8));
    EXPECT_EQ(ent->raids()[1]->index(), 2);
}

TEST_F(FamiliesServiceTest, AlertBroadcastsReachOnlyDrivesWithAlertsOnAndKeepTheVolumeRecords)
{
    start({ enterpriseDrive("ent", 2, true), enterpriseDrive("off", 3, false),
            service::makeDrive(service::DriveFamily::Standard, "plain", 4) });
    auto* ent = device<USB3Entreprise>("ent");
    ASSERT_TRUE(waitUntil([&] { return ent->LEDStatus() && ent->raids().size() == 2 && ent->raidStatus(1) == 12; }));
    EXPECT_TRUE(serviceRoundTrip());
    // The drive with alerts off has already read its status during start-up, so the broadcasts are
    // judged against this count and not against zero.
    const int offReadings = loggedCount("off", "Command_GetAlertStatus");
    const QList<RAIDInfo*> records = ent->raids();

    // Replaces the active set {0} with {1}, so the temperature alert must clear as the fan alert
    // appears.
    ASSERT_TRUE(control("Control_SetValue", { "ent", "ActiveAlerts", "1" }));
    ASSERT_TRUE(waitUntil([&] { return ent->fanAlertStatus() == 1 && ent->temperatureAlertStatus() == 0; }));
    ASSERT_TRUE(control("Control_SetValue", { "ent", "RAIDStatus", "1", "5" }));
    ASSERT_TRUE(waitUntil([&] { return ent->raidStatus(1) == 5; }));
    EXPECT_TRUE(serviceRoundTrip());
    // The lists hold pointers, so equality means the very same objects were updated in place.
    EXPECT_EQ(ent->raids(), records) << "the same records, read again";
    EXPECT_EQ(loggedCount("off", "Command_GetAlertStatus"), offReadings);
    EXPECT_EQ(loggedCount("plain", "Command_GetAlertStatus"), 0);
}

TEST_F(FamiliesServiceTest, TheVolumeListGrowsAndShrinksKeepingItsRecordsAndAsksForEachVolume)
{
    start({ enterpriseDrive("ent", 2, false) });
    auto* ent = device<USB3Entreprise>("ent");
    // Alerts off: the status reply alone reads the counts.
    ASSERT_TRUE(waitUntil([&] { return ent->raids().size() == 2 && ent->raidStatus(1) == 12; }));
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(ent->canConfigureRAID()) << "read only once alerts are on";
    EXPECT_EQ(loggedCount("ent", "Command_GetHDDSlotsCount"), 0);
    const QList<RAIDInfo*> records = ent->raids();
    // Serves as the baseline for the GUID and the disk status requests alike, which works because
    // each volume reading asks for both once.
    const size_t asked = loggedArguments("ent", "Command_GetRAIDGUID").size();

    // Three volumes: the two records stay, a zeroed third follows; every volume is asked for.
    ent->Command_GetRAIDCount_Result({ "0", "3" });
    ASSERT_EQ(ent->raids().size(), 3);
    EXPECT_EQ(ent->raids()[0], records[0]);
    EXPECT_EQ(ent->raids()[1], records[1]);
    EXPECT_EQ(ent->raids()[2]->index(), 3);
    EXPECT_EQ(ent->raidStatus(1), 12) << "old values stay until answered again";
    ASSERT_TRUE(waitUntil([&] { return loggedArguments("ent", "Command_GetRAIDHDDStatuses").size() == asked + 3; }));
    std::vector<std::string> guids = loggedArguments("ent", "Command_GetRAIDGUID");
    // Skipping the first "asked" entries leaves only the requests caused by the new count, one for
    // each position.
    EXPECT_EQ(std::vector<std::string>(guids.begin() + long(asked), guids.end()), (std::vector<std::string> { "0", "1", "2" }));

    // One volume: the others go; the first record stays.
    QPointer<RAIDInfo> second = records[1];
    ent->Command_GetRAIDCount_Result({ "0", "1" });
    ASSERT_EQ(ent->raids().size(), 1);
    EXPECT_EQ(ent->raids()[0], records[0]);
    // Deleted once control is back in the event loop (the handler was called from outside it here).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    // Three requests came from the previous step and a single one from this step, hence four above
    // the baseline.
    ASSERT_TRUE(waitUntil([&] { return loggedArguments("ent", "Command_GetRAIDHDDStatuses").size() == asked + 4; }));
    guids = loggedArguments("ent", "Command_GetRAIDGUID");
    EXPECT_EQ(guids.back(), "0");

    // The drive's own next reading brings the second volume back as a new record.
    ASSERT_TRUE(control("Control_SetValue", { "ent", "ActiveAlerts" }));
    // Starts a real reading. The service never lost its second volume, so the count returns to two
    // and the status to 12.
    ent->updateAlerts(false);
    ASSERT_TRUE(waitUntil([&] { return ent->raids().size() == 2 && ent->raidStatus(1) == 12; }));
    EXPECT_EQ(ent->raids()[0], records[0]);
}

TEST_F(FamiliesServiceTest, PerVolumeRepliesMatchTheirRecordByPosition)
{
    start({ enterpriseDrive("ent", 2, false) });
    auto* ent = device<USB3Entreprise>("ent");
    ASSERT_TRUE(waitUntil([&] { return ent->raids().size() == 2 && ent->raidHDDStatuses(1).size() == 1; }));
    EXPECT_TRUE(serviceRoundTrip());
    RAIDInfo* second = ent->raids()[1];
    // After the result and the volume's position come the two GUID halves as signed decimal text.
    // "-1" has all 64 bits set, which reads as ~0ULL when unsigned.
    ent->Command_GetRAIDGUID_Result({ "0", "1", "12345", "-1" });
    EXPECT_EQ(second->GUID(), (RAIDGUID { 12345, ~0ULL }));
    // The lowest signed value keeps its bit pattern, 0x8000000000000000. The other number exceeds
    // the signed maximum and stops there, at 0x7FFFFFFFFFFFFFFF.
    ent->Command_GetRAIDGUID_Result({ "0", "1", "-9223372036854775808", "99999999999999999999" });
    EXPECT_EQ(second->GUID(), (RAIDGUID { 0x8000000000000000ULL, 0x7FFFFFFFFFFFFFFFULL })) << "beyond the range: the limit";
    // The chunk size is kept in 32 bits, so "-1" becomes 0xFFFFFFFF, whereas the 64-bit chunk
    // count below becomes ~0ULL.
    ent->Command_GetRAIDChunkSize_Result({ "0", "1", "-1" });
    EXPECT_EQ(second->chunkSize(), 0xFFFFFFFFu);
    ent->Command_GetRAIDChunksCount_Result({ "0", "1", "-1" });
    EXPECT_EQ(second->chunksCount(), ~0ULL);
    // Everything after the volume's position is a disk status, so this reply describes three disks
    // with 1, 1 and 8. With nothing after the position, as in the next reply, the list is emptied.
    ent->Command_GetRAIDHDDStatuses_Result({ "0", "0", "1", "1", "8" });
    EXPECT_EQ(ent->raidHDDStatuses(0).size(), 3);
    EXPECT_EQ(ent->raidHDDStatuses(0)[2].toMap().value("status"), QVariant(8));
    ent->Command_GetRAIDHDDStatuses_Result({ "0", "0" });
    EXPECT_TRUE(ent->raidHDDStatuses(0).isEmpty());

    TraceCapture trace;
    const int before = ent->raidStatus(1);
    // With two volumes, positions 5 and -1 are both out of range and are traced as invalid. The
    // two replies after them name the existing volume 1, but one reports failure and the other
    // lacks a status, so neither may change the stored value.
    ent->Command_GetRAIDStatus_Result({ "0", "5", "1" });
    ent->Command_GetRAIDStatus_Result({ "0", "-1", "1" });
    ent->Command_GetRAIDStatus_Result({ "3", "1", "1" });
    ent->Command_GetRAIDStatus_Result({ "0", "1" });
    EXPECT_EQ(trace.count("Invalid index in GetRAIDStatus"), 2);
    EXPECT_EQ(trace.count("GetRAIDStatus failed"), 1);
    EXPECT_EQ(ent->raidStatus(1), before);
    EXPECT_EQ(ent->raidStatus(5), 0) << "a volume outside the list reads as zero";
}

TEST_F(FamiliesServiceTest, TheLEDSwitchTurnsBackWhenTheDriveRefusesIt)
{
    start({ enterpriseDrive("ent", 2, false) });
    auto* ent = device<USB3Entreprise>("ent");
    // The switch has to be on at first, otherwise turning it off would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return ent->hasLEDSupport() && ent->LEDStatus(); }));
    ent->setLEDStatus(false);
    EXPECT_FALSE(ent->LEDStatus()) << "stored at once";
    ASSERT_TRUE(waitUntil([&] { return loggedCount("ent", "Command_SetLEDStatus") == 1; }));
    EXPECT_TRUE(serviceRoundTrip());
    // An accepted change must still stand after the reply has been handled.
    EXPECT_FALSE(ent->LEDStatus());

    ASSERT_TRUE(control("Control_InjectFault", { "ent", "fail", "Command_SetLEDStatus", "1", "0" }));
    ent->setLEDStatus(true);
    ASSERT_TRUE(waitUntil([&] { return loggedCount("ent", "Command_SetLEDStatus") == 2; }));
    // Setting the flag stored true at once, and the service may log the command before its reply
    // reaches the client, so the return to false is waited for.
    EXPECT_TRUE(waitUntil([&] { return !ent->LEDStatus(); })) << "the failed reply turns the flag back";
}

