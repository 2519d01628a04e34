// Tracing of the status item: switched by "KZREnableLogs", and never carrying a password.

#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/UnlockWindow.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "StatusItemFixture.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/qt/AppleEventReceiver.h"
#include "tests/support/Sandbox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// An empty optional writes a null value, which the test uses as the state where the key is absent,
// distinct from a stored false. A failed ASSERT here leaves only this helper, so the caller goes
// on with its next line.
void setEnableLogs(std::optional<bool> on)
{
    platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Any);
    if (on) {
        ASSERT_TRUE(domain.setValuePlist("KZREnableLogs", platform::plistNewBool(*on).get()));
    } else {
        ASSERT_TRUE(domain.setValuePlist("KZREnableLogs", nullptr));
    }
}

std::string logFile()
{
    return platform::homePath("Library/Logs/ZervaDrivestead.log");
}

}  // namespace

// One test: tracing, once on, sends standard error of the whole process to the log.
TEST(StatusItemTracingTest, TheSwitchDecidesAndTheUnlockPasswordIsNeverTraced)
{
    // The two off states, absent and false, are checked before true, because they can only show
    // that tracing stays off while nothing has turned it on yet.
    setEnableLogs(std::nullopt);
    StatusItemAppController::startTracing();
    EXPECT_FALSE(ZVIsTraceEnabled()) << "absent: tracing stays off";
    setEnableLogs(false);
    StatusItemAppController::startTracing();
    EXPECT_FALSE(ZVIsTraceEnabled());

    setEnableLogs(true);
    StatusItemAppController::startTracing();
    ASSERT_TRUE(ZVIsTraceEnabled());

    // A plain TEST has no fixture, so this local type borrows the helpers of StatusItemFixture.
    // TestBody has to be defined for the object to be created at all. GoogleTest does not run this
    // object, which is why unlock() calls TearDown() itself.
    struct Run : StatusItemFixture {
        void TestBody() override {}
        void unlock()
        {
            startService({ encryptedDrive("e1", 3, true) });
            startStatusItem();
            ASSERT_TRUE(waitForPublished(1));
            EncryptionCapableDevice* encryption = waitForEncryption("e1");
            ASSERT_NE(encryption, nullptr);
            UnlockWindow* window = windows->authentificationWindow();
            ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
            // The wrong password goes first because the right one unlocks the drive. This way both
            // a refusal and a success pass through the tracing code.
            for (const char* password : { "Wrong-Secret-7", "Bob-Pass-2" }) {
                QTest::keyClicks(window->loginField(), QStringLiteral("bob"));
                QTest::keyClicks(window->pwField(), QString::fromLatin1(password));
                window->okButton()->click();
                // The answer must be in before the next round types, since a sent attempt keeps
                // the fields disabled until then.
                ASSERT_TRUE(waitUntil([&] { return !windows->isWaitingForServiceReply(); }));
            }
            ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Unlocked; }));
            TearDown();
        }
    } run;
    run.unlock();
    // The platform's own trace lines join the application's log too.
    AppleEventReceiver misplaced(QStringLiteral("../elsewhere"));
    // The failed listen is needed for its side effect: it writes the "not ready" line that is
    // looked for in the log below.
    EXPECT_FALSE(misplaced.listen());
    ZVEnableTrace(false);

    const std::string log = testing_support::readFile(logFile());
    // These two finds give the password checks their meaning: on an empty or missing log, the
    // searches for the passwords would find nothing and pass.
    EXPECT_NE(log.find("Unlock result received"), std::string::npos) << "nothing was traced";
    EXPECT_NE(log.find("Apple event receiver not ready"), std::string::npos) << "the platform's lines are missing";
    EXPECT_EQ(log.find("Wrong-Secret-7"), std::string::npos);
    EXPECT_EQ(log.find("Bob-Pass-2"), std::string::npos);
}
