// The unmounting window against the device service stand-in: success, the failure alert and the
// countdown that ends in the forced unmount through the diskutil stand-in.

#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/StatusIconBlinker.h"
#include "Controllers/StatusItem/UnmountingWindow.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "StatusItemFixture.h"
#include "platform/PreferenceDomain.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TraceLog.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace {

class LockWindowTest : public StatusItemFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(diskutil_standin::install(Sandbox::current().root()));
        // Each test begins without the preference; those about the countdown turn it on
        // themselves.
        setAutoForceUnmount(std::nullopt);
        startService({ encryptedDrive("e1", 3, false) });
        startStatusItem();
        ASSERT_TRUE(waitForPublished(1));
        encryption = waitForEncryption("e1");
        ASSERT_NE(encryption, nullptr);
        // The drive's state arrives some time after the object exists, so the tests must not begin
        // before it reads as unlocked.
        ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Unlocked; }));
        ASSERT_TRUE(volumesMounted("e1"));
        // Connected after the drive has settled, so the lists hold nothing from the start-up.
        QObject::connect(statusItem->blinker(), &StatusIconBlinker::imageShown,
                         [this](const QString& name) { blinks << name; });
        QObject::connect(windows.get(), &AuthentificationController::lockStepEnded,
                         [this](const QString& step) { steps << step; });
    }

    static void setAutoForceUnmount(std::optional<bool> on)
    {
        // Three cases: true and false are stored as booleans, while nullopt passes nullptr, which
        // keeps "not set" apart from "off".
        platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
        if (on) {
            ASSERT_TRUE(domain.setValuePlist("autoForceUnmount", platform::plistNewBool(*on).get()));
        } else {
            ASSERT_TRUE(domain.setValuePlist("autoForceUnmount", nullptr));
        }
    }

    void failNextLocks(int count)
    {
        // The next count Command_Lock calls for e1 fail. A failed assertion here leaves only this
        // helper; the test itself goes on with the failure recorded.
        ASSERT_EQ(service->control("Control_InjectFault", { "e1", "fail", "Command_Lock", std::to_string(count), "0" }).at(0), "1");
    }

    UnmountingWindow* window() const { return windows->unmountingWindow(); }

    std::vector<std::vector<std::string>> diskutilCalls() const
    {
        return diskutil_standin::recordedCalls(Sandbox::current().root());
    }

    EncryptionCapableDevice* encryption = nullptr;
    QStringList blinks;
    QStringList steps;
};

}  // namespace

TEST_F(LockWindowTest, ASuccessfulLockClosesTheWindowBlinksAndRereadsTheDrive)
{
    // Taken before the lock, so that a larger number later proves a new read of the drive and not
    // one from the start-up.
    const size_t diskReads = commandsSent("Command_GetDiskNumber").size();
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return steps.contains("locked"); }));
    EXPECT_FALSE(window()->isVisible());
    // A sequence that runs already goes on with the new second image.
    EXPECT_EQ(statusItem->blinker()->secondImage(), QStringLiteral("LockedBlink"));
    // The step name and the drive's own state are separate reports, so the state gets a wait of
    // its own.
    ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Locked; }));
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_GetDiskNumber").size() > diskReads; }));
    EXPECT_FALSE(volumesMounted("e1"));
    EXPECT_TRUE(diskutilCalls().empty());
}

TEST_F(LockWindowTest, AFailureWithoutThePreferenceShowsTheAlertAndRetryLocksAgain)
{
    // One fault only: the first lock fails and the retry goes through, hence the two Command_Lock
    // entries for e1 further down.
    failNextLocks(1);
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return window()->failureAlert() != nullptr; }));
    QMessageBox* alert = window()->failureAlert();
    EXPECT_TRUE(window()->isVisible()) << "the alert sits on the unmounting window";
    EXPECT_EQ(alert->text(), QStringLiteral("Unmouting concerned volumes failed."));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("You should try to close every application accessing data on these volumes."));
    QStringList buttons;
    for (QAbstractButton* button : alert->buttons())
        buttons << button->text();
    // Sorted, so that the comparison does not depend on the order in which the message box lists
    // its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({ "Cancel", "Force unmount", "Retry" }));
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(window()->preRollUnmountingWindow()->isVisible());

    alert->defaultButton()->click();
    ASSERT_TRUE(waitUntil([&] { return steps.contains("locked"); }));
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "e1", "e1" }));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(volumesMounted("e1"));
    EXPECT_TRUE(diskutilCalls().empty());
}

TEST_F(LockWindowTest, CancelInTheAlertLeavesTheDriveUnlockedWithoutCallback)
{
    failNextLocks(1);
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return window()->failureAlert() != nullptr; }));
    // Forgets the images shown while the lock was being tried; what is checked below is only what
    // appears after Cancel.
    blinks.clear();
    window()->failureAlert()->escapeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return steps.contains("cancelled"); }));
    EXPECT_FALSE(window()->isVisible());
    // Gives a command sent by mistake the time to reach the service before the volumes and the
    // command list are checked.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(blinks.contains("LockedBlink"));
    EXPECT_TRUE(volumesMounted("e1"));
    EXPECT_EQ(commandsSent("Command_Lock").size(), 1u);
}

TEST_F(LockWindowTest, WithThePreferenceTheCountdownReachesTheForcedUnmountAndLocksAgain)
{
    setAutoForceUnmount(true);
    failNextLocks(1);
    QStringList shownSeconds;
    QObject::connect(window(), &UnmountingWindow::secondsShown, [&](const QString& seconds) { shownSeconds << seconds; });
    // Shortens the countdown: the five steps from 5 down to 0 take about 0.3 seconds at 60 ms
    // each.
    windows->setCountdownInterval(std::chrono::milliseconds(60));

    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return steps.contains("forcing"); }));
    // The starting number and the final 0 are both shown, so a countdown from 5 reports six
    // values.
    EXPECT_EQ(shownSeconds, QStringList({ "5", "4", "3", "2", "1", "0" }));
    EXPECT_EQ(window()->failureAlert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return steps.contains("locked"); }));
    // The 3 given to encryptedDrive in SetUp comes back here as disk3, and the tool is called
    // exactly once.
    EXPECT_EQ(diskutilCalls(), (std::vector<std::vector<std::string>>({ { "unmountDisk", "force", "disk3" } })));
    // The first entry is the lock that failed, the second the one sent after the forced unmount.
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "e1", "e1" }));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(window()->preRollUnmountingWindow()->isVisible());
    // A sequence that runs already goes on with the new second image.
    EXPECT_EQ(statusItem->blinker()->secondImage(), QStringLiteral("LockedBlink"));
}

TEST_F(LockWindowTest, CancellingTheCountdownClosesSheetAndWindow)
{
    setAutoForceUnmount(true);
    // Long enough that the first step does not come during the test, so the field still shows 5
    // when it is read.
    windows->setCountdownInterval(std::chrono::seconds(30));
    failNextLocks(1);
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return window()->preRollUnmountingWindow()->isVisible(); }));
    EXPECT_EQ(window()->secondsLeftField()->text(), QStringLiteral("5"));
    window()->cancelAutoForceButton()->click();
    // Checked straight after the click without a wait: sheet and window must close within the
    // button's handler.
    EXPECT_FALSE(window()->preRollUnmountingWindow()->isVisible());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(diskutilCalls().empty());
    EXPECT_TRUE(volumesMounted("e1"));
}

TEST_F(LockWindowTest, AForcedUnmountThatFailsShowsTheAlertInsteadOfCountingAgain)
{
    setAutoForceUnmount(true);
    failNextLocks(1);
    // diskutil answers "unmountDisk" with a failure from its fixture.
    ASSERT_TRUE(diskutil_standin::writeFixture(Sandbox::current().root(), false,
                                               { { "unmountDisk", "", 1 } }));
    statusItem->lockUnlockDevice(device("e1"));
    // The countdown runs at the controller's own interval here, and the alert is looked for only
    // after it has reached the forced unmount.
    ASSERT_TRUE(waitUntil([&] { return steps.contains("forcing"); }));
    ASSERT_TRUE(waitUntil([&] { return window()->failureAlert() != nullptr; }));
    // Still only the lock that failed first: a forced unmount that fails must not be followed by
    // another Command_Lock.
    EXPECT_EQ(commandsSent("Command_Lock").size(), 1u);
    window()->failureAlert()->escapeButton()->click();
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(LockWindowTest, AnAnswerWithoutItsCodeIsTracedOnceAndFails)
{
    // Created before the fault and the lock, so that their trace lines fall within what it counts.
    const TraceLog log;
    // The service does answer, but with an empty argument list where the result code is expected,
    // unlike a dropped answer.
    ASSERT_EQ(service->control("Control_InjectFault", { "e1", "short", "Command_Lock", "1", "0" }).at(0), "1");
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return steps.contains("failed"); }));
    EXPECT_EQ(log.linesWith("Command_Lock_Result ignored: 0 element(s), 1 expected"), 1) << log.text();
    // An answer without its code must not also be traced as a result; the failure appears once, as
    // an error.
    EXPECT_EQ(log.linesWith("Lock service result"), 0) << log.text();
    EXPECT_EQ(log.linesWith("Lock error"), 1) << log.text();
    window()->failureAlert()->escapeButton()->click();
}

TEST_F(LockWindowTest, NoAnswerEndsTheUnmountingWindowWithAnError)
{
    // Cuts the controller's patience to 300 ms; the 5000 given to waitUntil is merely the upper
    // limit for the test.
    windows->setLockTimeout(std::chrono::milliseconds(300));
    // The service takes the command but sends no answer, so only the timeout can end the lock.
    ASSERT_EQ(service->control("Control_InjectFault", { "e1", "drop", "Command_Lock", "1", "0" }).at(0), "1");
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return steps.contains("timedOut"); }, 5000));
    EXPECT_FALSE(window()->isVisible());
    // The controller must count as idle again, not just hide its window.
    EXPECT_FALSE(windows->isLocking());
}

TEST_F(LockWindowTest, ALockStartedDuringAForcedUnmountLeavesNoProcessObjectBehind)
{
    // A diskutil that runs until the test lets it end.
    const std::string root = Sandbox::current().root();
    // The script creates the file "forcing" to show that it runs, then looks every 0.02 seconds
    // for "release". Mode 0755 is needed for it to be started as a program.
    testing_support::writeFile(root + "/usr/sbin/diskutil",
                               "#!/bin/sh\n: > '" + root + "/forcing'\n"
                               "while [ ! -e '" + root + "/release' ]; do sleep 0.02; done\n",
                               0755);
    failNextLocks(1);
    statusItem->lockUnlockDevice(device("e1"));
    ASSERT_TRUE(waitUntil([&] { return window()->failureAlert() != nullptr; }));
    for (QAbstractButton* button : window()->failureAlert()->buttons()) {
        // The button is found by its text, since it is neither the default nor the escape button.
        if (button->text() == QStringLiteral("Force unmount"))
            button->click();
    }
    // The marker comes from the script itself, so from here on the tool is known to be running,
    // not merely requested.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(root + "/forcing"); }));
    ASSERT_EQ(windows->findChildren<QProcess*>().size(), 1);

    // A new lock while the tool still runs; it succeeds, then the old tool ends.
    windows->beginUnmoutingSheetOnDevice(device("e1"), {});
    // The single fault was used up by the first lock, so this one succeeds although the old tool
    // has not ended.
    ASSERT_TRUE(waitUntil([&] { return steps.contains("locked"); }));
    // Written only after the new lock is through, so the old tool ends at a time when its own lock
    // is no longer the current one.
    testing_support::writeFile(root + "/release", "");
    EXPECT_TRUE(waitUntil([&] { return windows->findChildren<QProcess*>().isEmpty(); }));
    // The failed lock and the new one: the late end of the old tool must not send a third.
    EXPECT_EQ(commandsSent("Command_Lock").size(), 2u);
}
