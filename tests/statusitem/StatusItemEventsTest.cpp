// The status item's Apple events and session notices against the device service stand-in.

#include "Controllers/DeviceController.h"
#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/UnlockWindow.h"
#include "Controllers/StatusItem/UnmountingWindow.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "StatusItemFixture.h"
#include "platform/qt/AppleEventReceiver.h"
#include "platform/qt/SessionWatcher.h"
#include "service/ScenarioFile.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <thread>

#include <signal.h>

namespace {

// A session watcher that tests drive by hand.
class ManualSessionWatcher : public SessionWatcher {
public:
    bool start() override { return true; }
    // A signal emitted here runs directly connected slots on the calling thread before the method
    // returns, so a test can look at what the notice did straight after the call.
    void resign() { emit sessionDidResignActive(); }
    void becomeActive() { emit sessionDidBecomeActive(); }
    void sleep() { emit willSleep(); }
    void powerOff() { emit willPowerOff(); }
};

// Builds the usual request: class "XRsi" with the drive's id or serial as a string under "XRsn".
// Tests that need a missing record, another class or another value type build the AppleEvent
// themselves.
platform::AppleEvent event(const char* id, const std::string& identifier)
{
    return platform::AppleEvent { "XRsi", id, { { "XRsn", identifier } } };
}

class StatusItemEventsTest : public StatusItemFixture {
protected:
    bool unlockWindowShown() const { return windows->authentificationWindow()->isVisible(); }
    bool unmountingWindowShown() const { return windows->unmountingWindow()->isVisible(); }
    // How often each window has been opened, counted from the start of the test.
    void countOpenings()
    {
        // The windows must exist already, so call this after startStatusItem. Openings before this
        // call are not counted.
        windows->authentificationWindow()->installEventFilter(&mShowCounter);
        windows->unmountingWindow()->installEventFilter(&mShowCounter);
    }
    int unlockOpenings() const { return mShowCounter.count(windows->authentificationWindow()); }
    int lockOpenings() const { return mShowCounter.count(windows->unmountingWindow()); }

    // An event filter that counts Show events per watched object. It catches a window that opened
    // and closed again between two checks, which isVisible() would miss.
    class ShowCounter : public QObject {
    public:
        // A window that has not been shown has no entry, and value() then answers 0.
        int count(QObject* window) const { return mCounts.value(window); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                ++mCounts[watched];
            // False passes the event on, so the window still handles its own showing; true would
            // swallow the event.
            return false;
        }
        QHash<QObject*, int> mCounts;
    };
    ShowCounter mShowCounter;
};

}  // namespace

TEST_F(StatusItemEventsTest, LockRequestByDeviceIdOrSerialActsOnThatDrive)
{
    struct Case {
        const char* name;
        bool bySerial;
        bool locked;
        bool unlockWindow;
    };
    // The same "XRlk" request has two outcomes: a locked drive gets the unlock window and no lock
    // command, an unlocked one is locked. Each outcome is asked for by device id and by serial.
    const Case cases[] = {
        { "device id, locked", false, true, true },
        { "serial, locked", true, true, true },
        { "device id, unlocked", false, false, false },
        { "serial, unlocked", true, false, false },
    };
    startService({ encryptedDrive("e1", 3, true), encryptedDrive("e2", 4, false) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(2));
    ASSERT_TRUE(waitForEncryption("e1"));
    ASSERT_TRUE(waitForEncryption("e2"));
    EXPECT_TRUE(serviceRoundTrip());
    // The locked e1 may have opened the unlock window by itself when it appeared. Hidden here, a
    // visible window in the first case must come from the event.
    windows->authentificationWindow()->hide();
    size_t locks = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string id = each.locked ? "e1" : "e2";
        const std::string identifier = each.bySerial ? device(id)->serial().toStdString() : id;
        // The two drives must not be confusable: if e1's serial read "e2", the request could reach
        // the wrong drive and the case would prove nothing.
        ASSERT_NE(identifier, id == "e1" ? std::string("e2") : std::string("e1"));
        app->handleEvent(event("XRlk", identifier));
        if (each.unlockWindow) {
            ASSERT_TRUE(waitUntil([&] { return unlockWindowShown(); }));
            EXPECT_EQ(windows->currentDevice(), device(id));
            // Closes the window so that the next locked case has to see it open anew.
            windows->authentificationWindow()->cancelButton()->click();
        } else {
            // commandsSent reads the service's whole log, so the expected count runs on across the
            // cases: 1 after the third, 2 after the fourth.
            ++locks;
            ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() == locks; }));
            ASSERT_TRUE(waitUntil([&] { return !windows->isLocking() && !unmountingWindowShown(); }));
            EXPECT_EQ(windows->currentDevice(), device(id));
            // Locked now: another client opens it again for the next case, and the broadcast
            // brings the new state to the drive's model before the next request.
            EncryptionCapableDevice* e2 = encryptionOf(device("e2"));
            // Wait for Locked before another client unlocks the drive. Without this step the model
            // could still hold the old Unlocked state, and the wait for Unlocked below would pass
            // before the broadcast had come.
            ASSERT_TRUE(waitUntil([&] { return e2->lockState() == LockState::Locked; }));
            ASSERT_EQ(service->control("Control_SetValue", { "e2", "Locked", "0" }).at(0), "1");
            ASSERT_TRUE(waitUntil([&] { return e2->lockState() == LockState::Unlocked; }));
        }
        EXPECT_FALSE(app->isWaitingForDevice());
    }
    // Both unlocked-drive requests locked e2, and only e2.
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "e2", "e2" }));
}

TEST_F(StatusItemEventsTest, EventsWithoutTheirRecordOrOfAnotherClassDoNothing)
{
    startService({ encryptedDrive("e1", 3, false) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    ASSERT_TRUE(waitForEncryption("e1"));
    // Four requests that must come to nothing: no record at all, a foreign event class, a number
    // where the identifier should be a string, and a reread for a drive that is not there. The
    // last also shows that "XRrd", unlike "XRlk", is not kept for a drive that may come later.
    app->handleEvent(platform::AppleEvent { "XRsi", "XRlk", {} });
    app->handleEvent(platform::AppleEvent { "KZRc", "XRlk", { { "XRsn", std::string("e1") } } });
    app->handleEvent(platform::AppleEvent { "XRsi", "XRlk", { { "XRsn", std::int32_t(1) } } });
    app->handleEvent(event("XRrd", "absent"));
    // A lock command sent by mistake needs time to reach the service's log, so the round trip
    // comes before the check that the log holds none.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(unmountingWindowShown());
    EXPECT_FALSE(app->isWaitingForDevice());
    EXPECT_TRUE(commandsSent("Command_Lock").empty());
}

TEST_F(StatusItemEventsTest, ARequestForADriveThatAppearsLaterIsServedOnceAndOnlyTheLastOne)
{
    startService({ encryptedDrive("e1", 3, false) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    ASSERT_TRUE(waitForEncryption("e1"));
    countOpenings();
    app->handleEvent(event("XRlk", "late1"));
    // One request is remembered at a time: "late2" replaces "late1", and both the wait flag and
    // AETempSerial then speak of "late2".
    app->handleEvent(event("XRlk", "late2"));
    EXPECT_TRUE(app->isWaitingForDevice());
    EXPECT_EQ(app->AETempSerial(), QStringLiteral("late2"));

    // Two unlocked drives appear (so none opens a window by itself); only the second was asked for.
    ASSERT_EQ(service->control("Control_AttachDrive", { service::ScenarioFile::driveToXml(encryptedDrive("late1", 5, false)) }).at(0), "1");
    ASSERT_TRUE(waitForPublished(2));
    ASSERT_TRUE(waitForEncryption("late1"));
    // Gives a wrong lock of late1 time to show itself before the checks that nothing happened. The
    // request for late2 must still be pending after a different drive has appeared.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(lockOpenings(), 0);
    EXPECT_TRUE(app->isWaitingForDevice());

    ASSERT_EQ(service->control("Control_AttachDrive", { service::ScenarioFile::driveToXml(encryptedDrive("late2", 6, false)) }).at(0), "1");
    ASSERT_TRUE(waitForPublished(3));
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() == 1; }));
    // The request is dropped once it has been served, which is what keeps the later list change
    // from locking late2 again.
    EXPECT_FALSE(app->isWaitingForDevice());
    EXPECT_EQ(lockOpenings(), 1);

    // Later changes of the list do not serve it again.
    ASSERT_TRUE(waitUntil([&] { return !windows->isLocking(); }));
    // Detaching late1 takes the list from three drives to two, and so makes it change while late2
    // is still present and could be served a second time.
    ASSERT_EQ(service->control("Control_DetachDrive", { "late1" }).at(0), "1");
    ASSERT_TRUE(waitForPublished(2));
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "late2" }));
    EXPECT_EQ(lockOpenings(), 1);
}

TEST_F(StatusItemEventsTest, AnEarlyLockRequestForALockedDriveEndsInTheUnlockWindowOnly)
{
    struct Case {
        const char* name;
        const char* deviceId;
        bool askedBeforeItAppears;
    };
    const Case cases[] = {
        { "asked while its first lock-state answer is on its way", "e1", false },
        { "asked before it appears, served as it appears", "late", true },
    };
    startService({ encryptedDrive("e1", 3, true) });
    // The fault must be in place before the status item starts, because the first lock-state
    // answer for e1 is the one that has to be late.
    ASSERT_EQ(service->control("Control_InjectFault", { "e1", "delay", "Command_GetLockStatus", "1", "1500" }).at(0), "1");
    startStatusItem();
    countOpenings();
    // Counts the drives published so far and also serves as the expected number of unlock window
    // openings, 1 after the first case and 2 after the second, since each drive may open the
    // window once.
    int drives = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.askedBeforeItAppears) {
            app->handleEvent(event("XRlk", each.deviceId));
            ASSERT_EQ(service->control("Control_AttachDrive", { service::ScenarioFile::driveToXml(encryptedDrive(each.deviceId, 4, true)) }).at(0), "1");
            ASSERT_TRUE(waitForPublished(++drives));
        } else {
            // Waits for the drive alone. waitForEncryption would also wait for the lock state, and
            // the moment this case is about would have passed.
            ASSERT_TRUE(waitForPublished(++drives));
            // Makes sure the event really falls before the first answer. If the state were already
            // read, the case would pass without testing the early request.
            ASSERT_FALSE(lockStateRead(*encryptionOf(device(each.deviceId))));
            app->handleEvent(event("XRlk", each.deviceId));
        }
        Device* drive = device(each.deviceId);
        ASSERT_TRUE(waitUntil([&] { return unlockWindowShown(); }));
        EXPECT_EQ(windows->currentDevice(), drive);
        EXPECT_TRUE(isLocked(drive));
        // A lock-state read made now reaches the service after anything sent before it.
        const size_t reads = commandsSent("Command_GetLockStatus").size();
        encryptionOf(drive)->updateLockedState();
        ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_GetLockStatus").size() > reads; }));
        EXPECT_TRUE(commandsSent("Command_Lock").empty());
        EXPECT_EQ(lockOpenings(), 0);
        // A locked drive can open the window by appearing and by being asked for. Both reasons
        // together must give one opening per drive, not two.
        EXPECT_EQ(unlockOpenings(), drives);
        EXPECT_FALSE(app->isWaitingForDevice());
        windows->authentificationWindow()->cancelButton()->click();
    }
}

TEST_F(StatusItemEventsTest, ARereadRequestRereadsUsersAndRebuildsTheMenu)
{
    startService({ encryptedDrive("e1", 3, false), plainDrive("p2", 4, {}) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(2));
    EncryptionCapableDevice* encryption = waitForEncryption("e1");
    ASSERT_NE(encryption, nullptr);
    ASSERT_NE(firstUserNamed(*encryption, "bob"), nullptr);
    // The baseline for the check below: a higher count afterwards shows that the users were asked
    // for again, so that bob's going is not put down to a broadcast alone.
    const size_t asked = commandsSent("Command_GetUsers").size();

    // bob goes behind the status item's back, without the broadcast reaching it yet.
    ASSERT_EQ(service->control("Control_SetValue", { "e1", "RemoveUser", "2" }).at(0), "1");
    // Emptied by hand so that a rebuild can be seen; a menu left alone would still be empty after
    // the event.
    statusItem->menu()->clear();
    app->handleEvent(event("XRrd", "e1"));
    // No event loop has run since the event was handled, so the menu must have been filled inside
    // handleEvent. The new user list comes later, hence the wait for bob to go.
    EXPECT_FALSE(statusItem->menu()->isEmpty()) << "the menu is rebuilt at once";
    ASSERT_TRUE(waitUntil([&] { return firstUserNamed(*encryption, "bob") == nullptr; }));
    EXPECT_GT(commandsSent("Command_GetUsers").size(), asked);
    EXPECT_NE(firstUserNamed(*encryption, "alice"), nullptr);
}

TEST_F(StatusItemEventsTest, LeavingTheSessionSleepOrPowerOffLockEveryUnlockedLockableDriveInListOrder)
{
    service::DriveRecord disabled = encryptedDrive("d3", 5, false);
    disabled.users.clear();  // lists "LockFeatures", security off
    service::DriveRecord noLockFeature = plainDrive("p4", 6, {});
    startService({ encryptedDrive("u1", 3, false), encryptedDrive("l2", 4, true), disabled, noLockFeature });
    startStatusItem();
    ManualSessionWatcher watcher;
    // startStatusItem has already made this call with null and so without a watcher; this second
    // call hands over the one the test drives.
    app->applicationDidFinishLaunching(&watcher, nullptr);
    ASSERT_TRUE(waitForPublished(4));
    for (const char* id : { "u1", "l2", "d3" })
        ASSERT_TRUE(waitForEncryption(id)) << id;
    EXPECT_TRUE(serviceRoundTrip());
    windows->authentificationWindow()->hide();

    std::vector<std::string> expected;
    // The expected order is taken from the published list, not from the order given to
    // startService, since the commands must follow the list. l2 is left out as already locked and
    // p4 as having no lock feature.
    for (DeviceController* controller : list->availableDevices()) {
        const std::string id = controller->deviceId().toStdString();
        if (id == "u1" || id == "d3")
            expected.push_back(id);
    }
    watcher.becomeActive();
    // Absence can be checked only after a round trip; right after the notice a wrong command might
    // still be on its way.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(commandsSent("Command_Lock").empty()) << "becoming active does nothing";

    watcher.resign();
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() == 2; }));
    EXPECT_EQ(commandsSent("Command_Lock"), expected);

    for (auto notice : { &ManualSessionWatcher::sleep, &ManualSessionWatcher::powerOff }) {
        // The log only grows, so the entries from this index on belong to this notice. For the
        // sleep notice it is 2, after the two locks that resign() brought about.
        const size_t before = commandsSent("Command_Lock").size();
        (watcher.*notice)();
        // The lock state of u1 is read again by the status item only when asked; both go again.
        ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() >= before + 1; }));
        // Lets the remaining commands of this notice into the log, so that the loop below looks at
        // them too and not just at the first one.
        EXPECT_TRUE(serviceRoundTrip());
        for (size_t i = before; i < commandsSent("Command_Lock").size(); ++i)
            EXPECT_NE(commandsSent("Command_Lock")[i], "l2");
    }
    const std::vector<std::string> locked = commandsSent("Command_Lock");
    EXPECT_EQ(std::count(locked.begin(), locked.end(), "p4"), 0);
}

TEST_F(StatusItemEventsTest, ADriveUnlockedElsewhereIsStillLockedWhenTheSessionIsLeft)
{
    startService({ encryptedDrive("e1", 3, true), encryptedDrive("e2", 4, false) });
    startStatusItem();
    ManualSessionWatcher watcher;
    app->applicationDidFinishLaunching(&watcher, nullptr);
    ASSERT_TRUE(waitForPublished(2));
    EncryptionCapableDevice* first = waitForEncryption("e1");
    EncryptionCapableDevice* second = waitForEncryption("e2");
    ASSERT_TRUE(first && second);
    windows->authentificationWindow()->hide();

    // Another program (the manager) unlocks e1 and locks e2 behind the status item's back.
    ASSERT_EQ(service->control("Control_SetValue", { "e1", "Locked", "0" }).at(0), "1");
    ASSERT_EQ(service->control("Control_SetValue", { "e2", "Locked", "1" }).at(0), "1");
    // Both models must have taken in the change before the notice. The states are now the reverse
    // of those at the start: going by the starting states would lock e2, going by the current ones
    // locks e1.
    ASSERT_TRUE(waitUntil([&] {
        return first->lockState() == LockState::Unlocked && second->lockState() == LockState::Locked;
    }));
    watcher.resign();
    ASSERT_TRUE(waitUntil([&] { return !commandsSent("Command_Lock").empty(); }));
    // The wait above ends at the first lock command; the round trip gives a wrong second one for
    // e2 time to be logged before the exact comparison.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "e1" }));
}

TEST_F(StatusItemEventsTest, TheLockCommandsHaveLeftWhenTheSleepNoticeReturnsAlsoWhenTheServiceIsBusy)
{
    // More drives than a busy service's receive queue holds (ten datagrams here).
    std::vector<service::DriveRecord> drives;
    // Makes u0 to u13 on disks 3 to 16. Fourteen lock commands do not fit into a queue of ten, so
    // some have to wait until the service reads again.
    for (int i = 0; i < 14; ++i)
        drives.push_back(encryptedDrive("u" + std::to_string(i), 3 + i, false));
    startService(drives);
    startStatusItem();
    ManualSessionWatcher watcher;
    app->applicationDidFinishLaunching(&watcher, nullptr);
    ASSERT_TRUE(waitForPublished(int(drives.size())));
    for (const service::DriveRecord& drive : drives)
        ASSERT_TRUE(waitForEncryption(drive.deviceId)) << drive.deviceId;
    EXPECT_TRUE(serviceRoundTrip());

    // The service stops reading for a moment while the computer is about to sleep.
    const pid_t servicePid = service->pid();
    ASSERT_EQ(kill(servicePid, SIGSTOP), 0);
    // Waking the service needs a thread of its own: the sleep notice runs on this thread and may
    // block until the queue has room, so this thread could not send SIGCONT itself.
    std::thread resume([servicePid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(servicePid, SIGCONT);
    });
    watcher.sleep();
    resume.join();
    // The computer may sleep now: this process runs nothing more, and every command must be out.
    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps plainly instead of using waitUntil, which runs the event loop. Commands still queued
    // in this process could then leave after the notice had returned, and the test would pass
    // although a sleeping computer would not have sent them.
    while (commandsSent("Command_Lock").size() < drives.size() && std::chrono::steady_clock::now() < wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(commandsSent("Command_Lock").size(), drives.size());
}
