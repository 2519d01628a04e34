// The unlock window against the device service stand-in.

#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/StatusIconBlinker.h"
#include "Controllers/StatusItem/UnlockWindow.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "StatusItemFixture.h"
#include "tests/support/TraceLog.h"
#include "tests/support/TypedSecrets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Starts each test with one encrypted drive, e1, that is locked and whose unlock window is already
// open. Tests type into that window and then check three places: its widgets, the window
// controller's waiting state and the commands that the service logged.
class UnlockWindowTest : public StatusItemFixture {
protected:
    void SetUp() override
    {
        startService({ encryptedDrive("e1", 3, true) });
        startStatusItem();
        ASSERT_TRUE(waitForPublished(1));
        encryption = waitForEncryption("e1");
        ASSERT_NE(encryption, nullptr);
        ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Locked; }));
        // The drive appeared locked: its unlock window opened by itself.
        ASSERT_TRUE(waitUntil([&] { return window()->isVisible(); }));
        blinks.clear();
        // Connected last, so pictures shown while the drive appeared are not recorded and blinks
        // holds only what the test itself causes.
        QObject::connect(statusItem->blinker(), &StatusIconBlinker::imageShown,
                         [this](const QString& name) { blinks << name; });
    }

    UnlockWindow* window() const { return windows->authentificationWindow(); }

    // Key clicks add to what a field already holds. A test that types twice depends on the window
    // having emptied both fields in between.
    void typeCredentials(const QString& login, const QString& password)
    {
        QTest::keyClicks(window()->loginField(), login);
        QTest::keyClicks(window()->pwField(), password);
    }

    // Looked up in SetUp and not owned here. It belongs to the drive, so it must not be used once
    // the drive has been detached.
    EncryptionCapableDevice* encryption = nullptr;
    QStringList blinks;
};

}  // namespace

TEST_F(UnlockWindowTest, TypingKeepsSixteenCharactersAndOkNeedsBothFields)
{
    EXPECT_FALSE(window()->okButton()->isEnabled());
    // Seventeen letters, a to q: the q is dropped and sixteen stay. One filled field is not enough
    // for OK.
    QTest::keyClicks(window()->loginField(), QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(window()->loginField()->text(), QStringLiteral("abcdefghijklmnop"));
    EXPECT_FALSE(window()->okButton()->isEnabled());
    // Ten digits, six letters and an X make seventeen again, so sixteen stay.
    QTest::keyClicks(window()->pwField(), QStringLiteral("0123456789abcdefX"));
    EXPECT_EQ(window()->pwField()->text().size(), 16);
    EXPECT_TRUE(window()->okButton()->isEnabled());
    window()->pwField()->clear();
    // clear() is not typing, and QLineEdit does not emit textEdited for it, so the test calls the
    // handler itself to have the button's state worked out again.
    window()->fieldsEdited();
    EXPECT_FALSE(window()->okButton()->isEnabled());
}

TEST_F(UnlockWindowTest, AnUnknownUserNameSendsNothing)
{
    // carol does not exist, while the other two differ from the existing user alice only in case:
    // names are compared exactly.
    for (const QString& login : { QStringLiteral("carol"), QStringLiteral("Alice"), QStringLiteral("ALICE") }) {
        SCOPED_TRACE(login.toStdString());
        typeCredentials(login, QStringLiteral("Alice-Pass-1"));
        window()->okButton()->click();
        EXPECT_EQ(window()->errorMsg()->text(), QStringLiteral("Authentification failed (No such username)"));
        EXPECT_TRUE(window()->loginField()->text().isEmpty());
        EXPECT_TRUE(window()->pwField()->text().isEmpty());
        EXPECT_FALSE(window()->okButton()->isEnabled());
        // The refusal is made in the window's own code, so all these checks hold right after the
        // click, with no waiting.
        EXPECT_FALSE(windows->isWaitingForServiceReply());
    }
    // The round trip goes before the look at the log, so a command that had been sent would be in
    // it by then.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(commandsSent("Command_Unlock").empty());
}

TEST_F(UnlockWindowTest, ASentPasswordLeavesNothingTypedToUndo)
{
    typeCredentials(QStringLiteral("alice"), QStringLiteral("Wrong-Pass-9"));
    window()->okButton()->click();
    // Checked straight after the click, before an answer can be handled: the typed text must go
    // when it is sent, not when the result arrives. Emptying the text is not enough if undo could
    // bring it back.
    EXPECT_TRUE(keepsNothingTyped(window()->pwField()));
    EXPECT_TRUE(keepsNothingTyped(window()->loginField()));
    // This exact text, without the part about the username, shows that the service refused the
    // password. The other way of emptying the fields, for an unknown user, is tried next.
    ASSERT_TRUE(waitUntil([&] { return window()->errorMsg()->text() == QStringLiteral("Authentification failed"); }));
    typeCredentials(QStringLiteral("nobody"), QStringLiteral("Wrong-Pass-9"));
    window()->okButton()->click();  // no such user: the fields are emptied at once
    EXPECT_TRUE(keepsNothingTyped(window()->pwField()));
}

TEST_F(UnlockWindowTest, AWrongPasswordEmptiesTheFieldsAndGrowsTheWindowOnce)
{
    // Measured before the first error. Both rounds compare with this one value, so growing again
    // on the second error, to height plus twice kErrorGrowth, would fail.
    const int height = window()->height();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        typeCredentials(QStringLiteral("bob"), QStringLiteral("not-his"));
        window()->okButton()->click();
        // These three checks look at the time between sending and answer: waiting, fields
        // disabled, password already gone.
        EXPECT_TRUE(windows->isWaitingForServiceReply());
        EXPECT_FALSE(window()->loginField()->isEnabled());
        EXPECT_TRUE(window()->pwField()->text().isEmpty()) << "the password stays in the window after sending";
        ASSERT_TRUE(waitUntil([&] { return !windows->isWaitingForServiceReply(); }));
        EXPECT_EQ(window()->errorMsg()->text(), QStringLiteral("Authentification failed"));
        EXPECT_TRUE(window()->errorMsg()->isVisible());
        EXPECT_TRUE(window()->loginField()->isEnabled());
        EXPECT_TRUE(window()->loginField()->text().isEmpty());
        EXPECT_TRUE(window()->pwField()->text().isEmpty());
        EXPECT_FALSE(window()->okButton()->isEnabled());
        EXPECT_EQ(window()->height(), height + UnlockWindow::kErrorGrowth);
        EXPECT_TRUE(window()->isVisible());
    }
    // One command for an attempt and no resending. The password must not appear in the service's
    // log either.
    EXPECT_EQ(commandsSent("Command_Unlock").size(), 2u);
    EXPECT_FALSE(service->log().find("not-his") != std::string::npos);
}

TEST_F(UnlockWindowTest, EveryAnswerIsTracedOnceReadableOrNot)
{
    const TraceLog log;
    for (const bool readable : { true, false }) {
        SCOPED_TRACE(readable ? "a refusal" : "an answer without its code");
        if (!readable) {
            // In the second round the next Command_Unlock is answered with its result code
            // missing. The window must treat that as a refusal and end the wait.
            ASSERT_EQ(service->control("Control_InjectFault", { "e1", "short", "Command_Unlock", "1", "0" }).at(0), "1");
        }
        typeCredentials(QStringLiteral("bob"), QStringLiteral("not-his"));
        window()->okButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !windows->isWaitingForServiceReply(); }));
        EXPECT_EQ(window()->errorMsg()->text(), QStringLiteral("Authentification failed"));
    }
    EXPECT_EQ(log.linesWith("Unlock result received : 0"), 1) << log.text();
    EXPECT_EQ(log.linesWith("Command_Unlock_Result ignored: 0 element(s), 1 expected"), 1) << log.text();
    // The two lines above account for one trace each. This sum of 2 also rules out an answer
    // traced in both forms, or an extra line with another result.
    EXPECT_EQ(log.linesWith("Unlock result received") + log.linesWith("Command_Unlock_Result"), 2) << log.text();
}

TEST_F(UnlockWindowTest, TheRightPasswordClosesTheWindowBlinksAndRereadsTheDrive)
{
    // An earlier error's growth is undone when the window closes.
    typeCredentials(QStringLiteral("carol"), QStringLiteral("x"));
    // The unknown name is refused at once, so there is an error and a grown window without any
    // waiting, and typing can go on directly.
    window()->okButton()->click();
    // Counted before the unlock, so that larger numbers afterwards mean the drive was read again
    // because of it.
    const size_t lockReads = commandsSent("Command_GetLockStatus").size();
    const size_t diskReads = commandsSent("Command_GetDiskNumber").size();

    typeCredentials(QStringLiteral("bob"), QStringLiteral("Bob-Pass-2"));
    window()->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !window()->isVisible(); }));
    EXPECT_EQ(window()->height(), UnlockWindow::kContentHeight);
    EXPECT_FALSE(window()->errorMsg()->isVisible());
    // A sequence that runs already goes on with the new second image.
    EXPECT_EQ(statusItem->blinker()->secondImage(), QStringLiteral("UnlockedBlink"));
    ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Unlocked; }));
    // The reading follows the closing of the window with some delay, so it is waited for. The lock
    // status is then compared without a further wait.
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_GetDiskNumber").size() > diskReads; }));
    EXPECT_GT(commandsSent("Command_GetLockStatus").size(), lockReads);
    EXPECT_TRUE(volumesMounted("e1"));
    // One entry although OK was clicked twice: carol's attempt was not sent. The logged entry
    // holds the drive's id.
    EXPECT_EQ(commandsSent("Command_Unlock"), std::vector<std::string>({ "e1" }));
}

TEST_F(UnlockWindowTest, AnAnswerForAnotherDriveThanTheOneShownIsDropped)
{
    // The 400 ms delay leaves time to switch the window to another drive while the answer for e1
    // is still on its way.
    ASSERT_EQ(service->control("Control_InjectFault", { "e1", "delay", "Command_Unlock", "1", "400" }).at(0), "1");
    typeCredentials(QStringLiteral("bob"), QStringLiteral("Bob-Pass-2"));
    window()->okButton()->click();
    ASSERT_TRUE(windows->isWaitingForServiceReply());
    // The window now shows another drive (a stand-in object with another id) before the answer.
    Device other(QStringLiteral("other"), nullptr);
    windows->beginAuthentificationWindowOnDevice(&other, nullptr);
    // Switching drives ends the wait for the old one, so the new drive's fields are not held up by
    // it.
    EXPECT_FALSE(windows->isWaitingForServiceReply());
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Unlock").size() == 1; }));
    EXPECT_TRUE(serviceRoundTrip());
    // A success taken for the shown drive would close the window and show the UnlockedBlink
    // picture, so both are checked.
    EXPECT_TRUE(window()->isVisible()) << "e1's success was taken as the other drive's";
    EXPECT_FALSE(blinks.contains("UnlockedBlink"));
    // other is a local object, so the window is cancelled before that object goes out of scope.
    window()->cancelButton()->click();
}

TEST_F(UnlockWindowTest, NoAnswerEndsTheWaitWithAnError)
{
    // Shortened so the test need not sit through the normal timeout. The 5000 in the wait below is
    // far above these 300 ms, which leaves room for a slow machine.
    windows->setUnlockTimeout(std::chrono::milliseconds(300));
    ASSERT_EQ(service->control("Control_InjectFault", { "e1", "drop", "Command_Unlock", "1", "0" }).at(0), "1");
    // The credentials are right, so the error can come only from the missing answer.
    typeCredentials(QStringLiteral("bob"), QStringLiteral("Bob-Pass-2"));
    window()->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !windows->isWaitingForServiceReply(); }, 5000));
    EXPECT_TRUE(window()->loginField()->isEnabled());
    EXPECT_TRUE(window()->errorMsg()->isVisible());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(UnlockWindowTest, OkForADriveThatHasGoneClosesTheWindowWithoutSending)
{
    ASSERT_EQ(service->control("Control_DetachDrive", { "e1" }).at(0), "1");
    // The list must have dropped the drive before OK is clicked; otherwise the click would still
    // find a drive to send to.
    ASSERT_TRUE(waitForPublished(0));
    typeCredentials(QStringLiteral("bob"), QStringLiteral("Bob-Pass-2"));
    window()->okButton()->click();
    // The close comes straight from the click, so it is checked without a wait. The password field
    // is emptied on this way out too.
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(window()->pwField()->text().isEmpty());
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(commandsSent("Command_Unlock").empty());
}
