// The device service over the real transport: the real program, real sockets, a real client root.
#include "RecordingClient.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitFor.h"

#include "dispatcher/DispatcherMessage.h"
#include "platform/LogRateLimit.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "service/DriveRecord.h"
#include "service/ScenarioFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace service;
using Strings = std::vector<std::string>;
using Received = RecordingClient::Received;

namespace {

// The scenario test hands this path both to the service and to ScenarioFile::load, so what the
// service shows and what the test expects come from one file.
std::string demoScenario()
{
    return std::string(ZERVA_SOURCE_DIR).append("/service/scenarios/demo.plist");
}

// Keeps the order of the mount table and does not sort, so comparisons against it check the order
// too: after drive 7 is locked and unlocked its disks stand behind disk4s1.
Strings diskIdsInTable()
{
    Strings ids;
    for (const auto& volume : platform::MountTable::mountedVolumes())
        ids.push_back(volume.diskId);
    return ids;
}

// Whatever makes stat fail counts as absent, and stat follows links, so a link whose target is
// gone is absent as well.
bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A scenario with an encrypted drive "7" (alice administrator, bob user, two volumes on disk3)
// and a standard drive "8".
std::string securityScenario(bool locked = false)
{
    // The last argument is the disk number the volumes are named after: 3 leads to disk3s1 and
    // disk3s2 for the two volumes set next.
    DriveRecord encrypted = makeDrive(DriveFamily::Encrypted, "7", 3);
    encrypted.volumes = { "Vault", "Vault Two" };
    // User number, name, password, administrator. Commands name the acting user by that number,
    // and the next user added gets 3.
    encrypted.users = { { 1, "alice", "Alice-Secret-1", true }, { 2, "bob", "Bob-Secret-2", false } };
    encrypted.locked = locked;
    return ServiceProcess::writeScenario({ encrypted, makeDrive(DriveFamily::Standard, "8", 4) });
}

// Holds the one service of a test. mService is null until startService() has run, so a test calls
// that before it uses mService or sends a command.
class ServiceTransport : public testing::Test {
protected:
    // Starts the service; recordOwnCommands false starts it as it is shipped, without --record.
    void startService(const std::string& scenario, bool recordOwnCommands = true)
    {
        mService = std::make_unique<ServiceProcess>(scenario);
        // Has to come before start(), because it decides whether the program is started with
        // --record.
        mService->recordOwnCommands(recordOwnCommands);
        // A failed ASSERT leaves this helper and not the test body that called it; the log is
        // attached because the reason for a failed start stands there.
        ASSERT_TRUE(mService->start()) << mService->log();
    }
    // Sends one command and waits for its reply, by default the command's name plus "_Result".
    // Callers pass replyName where the answer is an error, or is named differently, as
    // GetUserInfo_Result is for GetUsersInfo. A missing reply is reported with EXPECT, since a
    // function that returns a value cannot use ASSERT; the test then goes on with whatever reply
    // holds.
    Received call(RecordingClient& client, const std::string& receiver, const std::string& command, const Strings& arguments = {},
                  std::string replyName = std::string())
    {
        Received reply;
        if (replyName.empty())
            replyName = command + "_Result";
        EXPECT_TRUE(client.call(receiver, command, arguments, replyName, reply)) << command;
        return reply;
    }

    std::unique_ptr<ServiceProcess> mService;
};

}  // namespace

// Started as a child of the test, in the test's session: the service leads one of its own, so the
// processor is shared between it and the test's session, not among their processes.
TEST_F(ServiceTransport, TheServiceLeadsASessionOfItsOwn)
{
    startService(ServiceProcess::writeScenario({ makeDrive(DriveFamily::Standard, "8", 4) }));
    // A session's id is the process id of its leader, so equality here means that the service
    // leads its session.
    EXPECT_EQ(getsid(mService->pid()), mService->pid());
    EXPECT_NE(getsid(mService->pid()), getsid(0));
}

TEST_F(ServiceTransport, AClientSeesEveryDriveAndReadsItsFirstValues)
{
    startService(demoScenario());
    // The test loads the scenario itself to get the expected values, so a changed demo file needs
    // no change here.
    std::vector<DriveRecord> drives;
    std::string error;
    ASSERT_TRUE(ScenarioFile::load(demoScenario(), drives, error));

    RecordingClient client;
    ASSERT_TRUE(client.registerForNotifications());
    EXPECT_EQ(client.received().back().arguments, Strings { "1" });
    // Empties the list so that the announcements start at index 0, which the comparison by index
    // further down depends on.
    client.clear();
    client.send("Object_DeviceController", "Command_SendMePresentDevices");
    ASSERT_TRUE(client.waitForCount("Notification_DeviceAppeared", drives.size()));
    // The service answers in order: this name comes after every drive it announced.
    call(client, drives.front().deviceId, "Command_GetDeviceName");
    // Counted again after the round trip: the wait above ends once enough announcements are there,
    // while a surplus one would show here. The name's own answer stands behind them, so indexes 0
    // to size - 1 are still the announcements.
    ASSERT_EQ(client.count("Notification_DeviceAppeared"), drives.size());
    for (size_t i = 0; i < drives.size(); ++i)
        EXPECT_EQ(client.received()[i].arguments, (Strings { drives[i].deviceId, typeStringOf(drives[i].family) }));

    for (const DriveRecord& drive : drives) {
        SCOPED_TRACE(drive.deviceId);
        EXPECT_EQ(call(client, drive.deviceId, "Command_GetDeviceName").arguments, Strings { drive.name });
        EXPECT_EQ(call(client, drive.deviceId, "Command_GetDeviceFeatures").arguments, drive.features);
        EXPECT_EQ(call(client, drive.deviceId, "Command_GetDeviceEvents").arguments, drive.events);
        const Received info = call(client, drive.deviceId, "Command_GetDeviceInfo");
        // Must stop the test on a short answer, as the next lines index into it.
        ASSERT_EQ(info.arguments.size(), 6u);
        EXPECT_EQ(info.arguments[0], drive.serial);
        EXPECT_EQ(info.arguments[2], drive.model);
        EXPECT_EQ(call(client, drive.deviceId, "Command_GetDiskNumber").arguments, Strings { std::to_string(drive.diskNumber) });
    }
    // Drive 1001 exists but does not take this command, hence Error_WrongParams and not
    // Error_NoSuchObject. The error carries the object first, then the command.
    const Received refused = call(client, "1001", "Command_GetUsers", {}, "Error_WrongParams");
    EXPECT_EQ(refused.arguments, (Strings { "1001", "Command_GetUsers" }));
}

// Runs refused commands, then accepted ones, on drive 7, and reads the log at the end, when the
// passwords used have all passed through the service.
TEST_F(ServiceTransport, UserCommandsAreCheckedAndNoPasswordReachesTheLog)
{
    startService(securityScenario());
    RecordingClient client;
    ASSERT_TRUE(client.registerForNotifications());

    // Refused: a wrong acting password, a non-administrator.
    EXPECT_EQ(call(client, "7", "Command_AddUser", { "carol", "Carol-Secret-3", "0", "1", "Wrong-Secret-9" }).arguments, Strings { "0" });
    // The last two arguments are the acting user's number and password. Bob's password is right
    // here, so the refusal comes from his not being an administrator.
    EXPECT_EQ(call(client, "7", "Command_RemoveUser", { "1", "2", "Bob-Secret-2" }).arguments, Strings { "0" });
    // Bob tries to raise himself: user 2, new administrator flag 1, acting user 2.
    EXPECT_EQ(call(client, "7", "Command_ChangeUserIsAdmin", { "2", "1", "2", "Bob-Secret-2" }).arguments, Strings { "0" });
    // The refused commands must have left no trace: no carol, alice still there, and bob's
    // administrator flag still 0 in the next answer.
    EXPECT_EQ(call(client, "7", "Command_GetUsers").arguments, (Strings { "1", "2" }));
    EXPECT_EQ(call(client, "7", "GetUsersInfo", { "2" }, "GetUserInfo_Result").arguments, (Strings { "2", "0", "bob" }));
    EXPECT_EQ(client.count("Notification_UserListChanged"), 0u);

    // Accepted, each announced.
    EXPECT_EQ(call(client, "7", "Command_AddUser", { "carol", "Carol-Secret-3", "0", "1", "Alice-Secret-1" }).arguments, Strings { "1" });
    // Bob is no administrator, yet may change his own password: user 2, the new password, acting
    // user 2 with the old one.
    EXPECT_EQ(call(client, "7", "Command_ChangeUserPassword", { "2", "Bob-Secret-4", "2", "Bob-Secret-2" }).arguments, Strings { "1" });
    EXPECT_EQ(call(client, "7", "Command_CheckUserPassword", { "2", "Bob-Secret-4" }).arguments, Strings { "1" });
    // Two announcements are due, one for carol and one for bob's new password. The count was still
    // 0 after the refusals, so neither can be left over from them.
    ASSERT_TRUE(client.waitForCount("Notification_UserListChanged", 2));
    EXPECT_EQ(call(client, "7", "Command_GetUsers").arguments, (Strings { "1", "2", "3" }));
    EXPECT_EQ(call(client, "7", "Command_Lock").arguments, Strings { "1" });
    // Unlocking as user 3 shows that carol was stored with a password that works, and not merely
    // listed.
    EXPECT_EQ(call(client, "7", "Command_Unlock", { "3", "Carol-Secret-3" }).arguments, Strings { "1" });
    EXPECT_EQ(call(client, "7", "Command_DisableEncryption", { "1", "Alice-Secret-1" }).arguments, Strings { "1" });

    // The service is stopped before its log is read, so lines written while it shuts down are
    // searched too.
    ASSERT_EQ(mService->stop(), 0);
    const std::string log = mService->log();
    // Guards the search below: an empty log would hold no password either, so the log must first
    // be shown to contain the commands.
    EXPECT_NE(log.find("Command_AddUser"), std::string::npos) << log;
    // Covers passwords from the scenario, from an added user, from a password change and from a
    // refused attempt.
    for (const char* password : { "Alice-Secret-1", "Bob-Secret-2", "Carol-Secret-3", "Bob-Secret-4", "Wrong-Secret-9" })
        EXPECT_EQ(log.find(password), std::string::npos) << password;
}

TEST_F(ServiceTransport, LockAndUnlockMoveTheVolumesAndAreAnnounced)
{
    startService(securityScenario());
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk3s1", "disk3s2", "disk4s1" }));
    RecordingClient client;
    // A second client under another root name. It sends no lock command itself, so what it
    // receives shows that the change is broadcast and not just answered.
    RecordingClient otherClient("OtherObject");
    ASSERT_TRUE(client.registerForNotifications());
    ASSERT_TRUE(otherClient.registerForNotifications());

    EXPECT_EQ(call(client, "7", "Command_Lock").arguments, Strings { "1" });
    ASSERT_TRUE(client.waitForCount("Notification_LockStatusChanged", 1));
    ASSERT_TRUE(otherClient.waitForCount("Notification_LockStatusChanged", 1));
    // Both volumes of drive 7 are gone, while drive 8's stays: a lock touches its own drive.
    EXPECT_EQ(diskIdsInTable(), Strings { "disk4s1" });
    EXPECT_FALSE(exists(platform::systemPath("/Volumes/Vault")));
    EXPECT_EQ(call(client, "7", "Command_GetLockStatus").arguments, Strings { "1" });

    EXPECT_EQ(call(client, "7", "Command_Unlock", { "2", "not-the-password" }).arguments, Strings { "0" });
    // The refused unlock must not bring a volume back.
    EXPECT_EQ(diskIdsInTable(), Strings { "disk4s1" });

    EXPECT_EQ(call(client, "7", "Command_Unlock", { "2", "Bob-Secret-2" }).arguments, Strings { "1" });
    ASSERT_TRUE(client.waitForCount("Notification_LockStatusChanged", 2));
    // Exactly 2, one for the lock and one for the accepted unlock; an announcement for the refused
    // unlock would make it 3.
    EXPECT_EQ(client.count("Notification_LockStatusChanged"), 2u);
    // Volumes mounted again go to the end of the table, so disk4s1 now comes first.
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk4s1", "disk3s1", "disk3s2" }));
    EXPECT_TRUE(exists(platform::systemPath("/Volumes/Vault Two")));

    // The end of the service takes its volumes away and removes its socket.
    EXPECT_EQ(mService->stop(), 0);
    EXPECT_TRUE(diskIdsInTable().empty());
    EXPECT_FALSE(exists(ServiceProcess::socketPath()));
}

// Sends broken input first and waits for no answer to it. The calls that follow use the same
// service, so their answers show that it survived.
TEST_F(ServiceTransport, GarbageAndUnknownObjectsDoNotStopTheService)
{
    startService(securityScenario());
    RecordingClient client;
    client.sendRaw("");
    client.sendRaw("garbage");
    // Starts like a serialized message and names a real command, but only bare numbers follow.
    client.sendRaw("22 serialization::archive 9 0 0 21 Command_GetDeviceName 0 0 99999999 0");
    client.sendRaw(std::string(4000, '\xff'));
    // Built as a proper message so that its first 40 bytes are a genuine beginning that breaks
    // off, unlike the plain garbage above.
    DispatcherMessage truncated("Command_GetDeviceName", {}, "7", "com.zerva.drivestead.service.dispatcherroot", "x", client.rootName());
    client.sendRaw(truncated.serializedData().substr(0, 40));

    const Received missing = call(client, "NoSuchDrive", "Command_GetDeviceName", {}, "Error_NoSuchObject");
    // The order differs between the two errors: Error_NoSuchObject carries the command and then
    // the object, Error_WrongParams the object and then the command.
    EXPECT_EQ(missing.arguments, (Strings { "Command_GetDeviceName", "NoSuchDrive" }));
    EXPECT_EQ(call(client, "Object_DeviceController", "Command_Whatever", {}, "Error_WrongParams").arguments,
              (Strings { "Object_DeviceController", "Command_Whatever" }));
    // An error sent to a drive is not answered, and the drive still works afterwards.
    client.send("7", "Error_NoSuchObject", { "x", "y" });
    EXPECT_EQ(call(client, "7", "Command_GetDeviceName").arguments, Strings { "kyro E 7" });
    // The one counted is the answer to Command_Whatever. A reply to the error sent to drive 7
    // would have made it 2.
    EXPECT_EQ(client.count("Error_WrongParams"), 1u);
    EXPECT_TRUE(mService->isRunning());
}

TEST_F(ServiceTransport, TracingSwitchedOnByAClientGoesToTheServicesOwnLog)
{
    startService(securityScenario());
    RecordingClient client;
    client.send("", "Command_EnableLogs", { "1" });
    // A round trip after the switch: the drive's line goes to the trace file.
    call(client, "8", "Command_GetDeviceName");
    const std::string traceFile = platform::homePath("Library/Logs/zerva_kz_service.log");
    // Reads the file again on each try, so the line may turn up a little after the answer did.
    EXPECT_TRUE(testing_support::waitFor([&] {
        return testing_support::readFile(traceFile).find("drive 8: Command_GetDeviceName [") != std::string::npos;
    })) << mService->log();
    // The file is called by the log's name plus ".log", so tracing begun with no name set would
    // leave a file called just ".log".
    EXPECT_FALSE(exists(platform::homePath("Library/Logs/.log"))) << "the service names its log before it traces";
}

TEST_F(ServiceTransport, AsShippedTheServicesOwnUsersCommandLinesPassTheLogBudget)
{
    // Without --record the lines of the service's own user's commands (root's, as installed) are
    // held to the budget of their causer like every other user's.
    startService(securityScenario(), false);
    RecordingClient client;
    // Twice the burst, so that the flood is sure to be larger than what the budget lets through at
    // once.
    const std::size_t sent = 2 * platform::LogRateLimit::kBurst;
    for (std::size_t i = 0; i < sent; ++i)
        client.send("8", "Command_GetDeviceName");
    // With every answer in, every command has been handled, so the log can be read while the
    // service is still running.
    ASSERT_TRUE(client.waitForCount("Command_GetDeviceName_Result", sent, testing_support::kPatience)) << mService->log();

    // A command's line is written before its answer goes: the log holds every line of the flood.
    const std::string log = mService->log();
    // Client and service run as the test's own user, so the lines must name this user id as their
    // causer.
    const std::string causer = "caused by user " + std::to_string(geteuid());
    // One line reports the suppression, however many lines were held back.
    EXPECT_EQ(testing_support::linesWith(log, "] Further similar lines suppressed (" + causer), 1) << log;
    const int written = testing_support::linesWith(log, "] drive 8: Command_GetDeviceName [");
    // The same lines counted by their full text. Equal numbers mean that no written line lacks the
    // causer or has another form.
    EXPECT_EQ(testing_support::linesWith(log, "] drive 8: Command_GetDeviceName [] -> Command_GetDeviceName_Result (1 elements) ("
                                                  + causer + ")"),
              written) << log;
    // A range and not an exact number, since lines beyond the burst may pass while the flood goes
    // on. With a burst of 10, 20 commands are sent and 10 to 19 lines are accepted.
    EXPECT_GE(written, static_cast<int>(platform::LogRateLimit::kBurst)) << log;
    EXPECT_LT(written, static_cast<int>(sent)) << log;
}

TEST_F(ServiceTransport, SixtyFourDrivesAllAppearAndAnswer)
{
    std::vector<DriveRecord> drives;
    // Runs through the eight family values in turn, eight drives of each, with ids 100 to 163 and
    // disk numbers 2 to 65, so that no two drives share either.
    for (int i = 0; i < 64; ++i)
        drives.push_back(makeDrive(static_cast<DriveFamily>(i % 8), std::to_string(100 + i), i + 2));
    startService(ServiceProcess::writeScenario(drives));
    RecordingClient client;
    ASSERT_TRUE(client.registerForNotifications());
    client.send("Object_DeviceController", "Command_SendMePresentDevices");
    ASSERT_TRUE(client.waitForCount("Notification_DeviceAppeared", 64));
    client.clear();
    // Sends 128 commands without waiting in between, so the answers have to pile up and still
    // arrive complete.
    for (const DriveRecord& drive : drives) {
        client.send(drive.deviceId, "Command_GetDeviceName");
        client.send(drive.deviceId, "Command_GetDeviceInfo");
    }
    // Both counts are awaited, because the two kinds of answer come mixed in one list.
    ASSERT_TRUE(client.waitForCount("Command_GetDeviceInfo_Result", 64));
    ASSERT_TRUE(client.waitForCount("Command_GetDeviceName_Result", 64));
    Strings names;
    for (const Received& each : client.received()) {
        if (each.command == "Command_GetDeviceName_Result")
            names.push_back(each.arguments.at(0));
    }
    // Looks each name up instead of comparing by index, so the order of the answers is left open.
    for (const DriveRecord& drive : drives)
        EXPECT_NE(std::find(names.begin(), names.end(), drive.name), names.end()) << drive.name;
}

TEST_F(ServiceTransport, ControlAttachesDetachesAndChangesDrivesWithTheirBroadcasts)
{
    startService(securityScenario());
    RecordingClient client;
    ASSERT_TRUE(client.registerForNotifications());

    DriveRecord added = makeDrive(DriveFamily::Usb3, "20", 11);
    // Takes the drive as scenario XML and answers "1" with the new drive's id. The control
    // commands in this test start their answer with "1" when carried out and "0" when refused.
    EXPECT_EQ(mService->control("Control_AttachDrive", { ScenarioFile::driveToXml(added) }), (Strings { "1", "20" }));
    ASSERT_TRUE(client.waitForCount("Notification_DeviceAppeared", 1));
    EXPECT_EQ(client.received().back().arguments, (Strings { "20", "Usb3Device" }));
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk3s1", "disk3s2", "disk4s1", "disk11s1" }));
    // The same drive a second time is refused, as id 20 is taken. Only the first element is
    // compared, which leaves the rest of a refusal's answer open.
    EXPECT_EQ(mService->control("Control_AttachDrive", { ScenarioFile::driveToXml(added) }).at(0), "0");
    // The leading "1" is the success mark; the drive ids follow, the attached one last.
    EXPECT_EQ(mService->control("Control_ListDrives", {}), (Strings { "1", "7", "8", "20" }));

    EXPECT_EQ(mService->control("Control_SetValue", { "8", "Name", "Renamed" }), Strings { "1" });
    ASSERT_TRUE(client.waitForCount("Notification_DeviceNameChanged", 1));
    EXPECT_EQ(call(client, "8", "Command_GetDeviceName").arguments, Strings { "Renamed" });

    // Locks without a user or password, but with the same broadcast and the same loss of volumes
    // as Command_Lock.
    EXPECT_EQ(mService->control("Control_SetValue", { "7", "Locked", "1" }), Strings { "1" });
    ASSERT_TRUE(client.waitForCount("Notification_LockStatusChanged", 1));
    EXPECT_EQ(diskIdsInTable(), (Strings { "disk4s1", "disk11s1" }));

    EXPECT_EQ(mService->control("Control_SetValue", { "7", "Colour", "red" }).at(0), "0");

    EXPECT_EQ(mService->control("Control_DetachDrive", { "20" }), Strings { "1" });
    ASSERT_TRUE(client.waitForCount("Notification_DeviceDisappeared", 1));
    // Drive 7 is still locked from above and drive 20 is detached, which leaves drive 8's volume.
    EXPECT_EQ(diskIdsInTable(), Strings { "disk4s1" });
    EXPECT_EQ(call(client, "20", "Command_GetDeviceName", {}, "Error_NoSuchObject").arguments,
              (Strings { "Command_GetDeviceName", "20" }));
}

// A fault is set by drive, kind, command, the number of answers it hits and a number of its own.
// With a count of 1 it is used up by one command, so the steps do not disturb one another.
TEST_F(ServiceTransport, InjectedFaultsShapeTheNextAnswers)
{
    startService(securityScenario());
    // Not registered for notifications, so its list holds answers alone; the exact count in the
    // delay step relies on that.
    RecordingClient client;

    // error: not carried out, answered with Error_WrongParams.
    ASSERT_EQ(mService->control("Control_InjectFault", { "7", "error", "Command_Lock", "1", "0" }), Strings { "1" });
    EXPECT_EQ(call(client, "7", "Command_Lock", {}, "Error_WrongParams").arguments, (Strings { "7", "Command_Lock" }));
    // Still unlocked, so the command was held back and not merely answered wrongly.
    EXPECT_EQ(call(client, "7", "Command_GetLockStatus").arguments, Strings { "0" });

    // fail: the failure code, nothing changed.
    ASSERT_EQ(mService->control("Control_InjectFault", { "7", "fail", "Command_Lock", "1", "0" }), Strings { "1" });
    EXPECT_EQ(call(client, "7", "Command_Lock").arguments, Strings { "0" });
    EXPECT_EQ(call(client, "7", "Command_GetLockStatus").arguments, Strings { "0" });

    // short: too few elements.
    ASSERT_EQ(mService->control("Control_InjectFault", { "7", "short", "", "1", "-1" }), Strings { "1" });
    // The number -1 takes one element off the usual six, giving 5. The second call gets all 6
    // again, as the fault was set for one answer.
    EXPECT_EQ(call(client, "7", "Command_GetDeviceInfo").arguments.size(), 5u);
    EXPECT_EQ(call(client, "7", "Command_GetDeviceInfo").arguments.size(), 6u);

    // drop: carried out, never answered; the next command is answered again.
    ASSERT_EQ(mService->control("Control_InjectFault", { "8", "drop", "Command_SetDeviceName", "1", "0" }), Strings { "1" });
    client.clear();
    client.send("8", "Command_SetDeviceName", { "Dropped" });
    // The new name shows that the command was carried out. Answers come in order, so a reply to it
    // would have arrived before this one, and the count of 0 below is final.
    EXPECT_EQ(call(client, "8", "Command_GetDeviceName").arguments, Strings { "Dropped" });
    EXPECT_EQ(client.count("Command_SetDeviceName_Result"), 0u);

    // delay: the answer comes after the later command's.
    ASSERT_EQ(mService->control("Control_InjectFault", { "8", "delay", "Command_GetDeviceSize", "1", "300" }), Strings { "1" });
    client.clear();
    client.send("8", "Command_GetDeviceSize");
    client.send("8", "Command_GetDeviceName");
    // Waits for the delayed answer, the later of the two, so that both are in the list when their
    // order is checked.
    ASSERT_TRUE(client.waitForCount("Command_GetDeviceSize_Result", 1));
    ASSERT_EQ(client.received().size(), 2u);
    EXPECT_EQ(client.received()[0].command, "Command_GetDeviceName_Result");

    EXPECT_EQ(mService->control("Control_InjectFault", { "7", "explode", "", "1", "0" }).at(0), "0");
    EXPECT_EQ(mService->control("Control_InjectFault", { "99", "drop", "", "1", "0" }).at(0), "0");
}

// Uses plain TEST and its own ServiceProcess objects, because several services are needed side by
// side.
TEST(ServiceStart, ASecondInstanceAndAMissingScenarioEndAtStartWithAMessage)
{
    ServiceProcess first(securityScenario());
    ASSERT_TRUE(first.start());
    ServiceProcess second(securityScenario());
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.exitStatus(), 0);
    EXPECT_NE(second.log().find("already running"), std::string::npos) << second.log();
    EXPECT_TRUE(first.isRunning());
    // The first service must be gone before the next part; otherwise the starts below could fail
    // because it is running and not because of their scenario.
    EXPECT_EQ(first.stop(), 0);

    ServiceProcess missing("/nonexistent/scenario.plist");
    EXPECT_FALSE(missing.start());
    EXPECT_NE(missing.exitStatus(), 0);
    EXPECT_NE(missing.log().find("/nonexistent/scenario.plist"), std::string::npos) << missing.log();

    const std::string unreadable = Sandbox::current().folder() + "/broken.plist";
    // The XML breaks off with its tags open, so the file exists and can be read but cannot be
    // parsed.
    testing_support::writeFile(unreadable, "<plist><dict><key>Drives</key>");
    ServiceProcess broken(unreadable);
    EXPECT_FALSE(broken.start());
    EXPECT_NE(broken.exitStatus(), 0);
    // Neither failed start may leave a socket behind.
    EXPECT_FALSE(exists(ServiceProcess::socketPath()));
}

TEST(ServiceStart, ALockedDriveStartsWithoutMountedVolumes)
{
    ServiceProcess service(securityScenario(true));
    ASSERT_TRUE(service.start());
    // Drive 7 is locked from the beginning, so drive 8's volume is the only one in the table.
    EXPECT_EQ(diskIdsInTable(), Strings { "disk4s1" });
}

TEST(ServiceStart, EveryUserCanStillAddAPortNamespaceOnceTheServiceRuns)
{
    // The service makes the ports folder for its lock and mount table before its port exists;
    // the folder must still take every user's namespace.
    ServiceProcess service(securityScenario());
    ASSERT_TRUE(service.start()) << service.log();
    struct stat info {};
    ASSERT_EQ(stat(platform::systemPath("/var/run/zerva").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. 01777 lets every user create entries, and
    // its sticky bit keeps users from removing or renaming those of others.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

// A system root far longer than a socket address holds: the service starts, and a client's
// commands, the replies to its port and the broadcasts all arrive.
TEST_F(ServiceTransport, WorksUnderASystemRootOf150Characters)
{
    // Set before the service starts and kept to the end of the test, so service, client and stop()
    // work under the same root. A Unix socket address holds about a hundred bytes of path, fewer
    // than 150.
    LongSystemRoot root(150);
    startService(securityScenario());
    {
        RecordingClient client;
        ASSERT_TRUE(client.registerForNotifications());
        EXPECT_EQ(call(client, "7", "Command_GetUsers").arguments, (Strings { "1", "2" }));
        EXPECT_EQ(mService->control("Control_SetValue", { "8", "Name", "Renamed" }), Strings { "1" });
        ASSERT_TRUE(client.waitForCount("Notification_DeviceNameChanged", 1));
        EXPECT_EQ(call(client, "8", "Command_GetDeviceName").arguments, Strings { "Renamed" });
    }
    EXPECT_EQ(mService->stop(), 0);
}

TEST_F(ServiceTransport, ARootTooLongForAnySocketIsRefusedAtStartWithTheLimit)
{
    // The scenario is written before the long root is set and the log is read after its block has
    // ended, so that only start() runs under it.
    ServiceProcess service(securityScenario());
    {
        // Just above the 4095 bytes which the message below gives as the limit.
        LongSystemRoot root(4100);
        ASSERT_FALSE(service.start());
    }
    EXPECT_EQ(service.exitStatus(), 1);
    const std::string log = service.log();
    EXPECT_NE(log.find("the system root is too long"), std::string::npos) << log;
    EXPECT_NE(log.find("at most 4095 bytes"), std::string::npos) << log;
}
