// The KZRStatusItem program itself, with the device service stand-in, across processes.

#include "StatusItemFixture.h"
#include "platform/AppleEvents.h"
#include "platform/PreferenceDomain.h"
#include "tests/support/Sandbox.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <map>

namespace {

class StatusItemProgramTest : public StatusItemFixture {
protected:
    void TearDown() override
    {
        // A test that failed midway may leave a program running. It is killed before the base
        // class takes the service away, and waited for so that the process has ended before its
        // QProcess is destroyed.
        for (QProcess* program : { &first, &second }) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
        StatusItemFixture::TearDown();
    }

    static QString programPath()
    {
        return QString::fromStdString(testing_support::buildFolder())
            + QStringLiteral("/KZRStatusItem.app/Contents/MacOS/KZRStatusItem");
    }

    // Starts the program; a variable of session given an empty value is left out.
    void startProgram(QProcess& program, const std::map<QString, QString>& session = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : session) {
            if (value.isEmpty())
                environment.remove(name);
            else
                environment.insert(name, value);
        }
        // Set after the session's variables, so that a test cannot override the offscreen platform
        // or the missing bus by accident.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No system bus here: the program must go on without session notices.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        program.setProcessEnvironment(environment);
        // Error output joins standard output, so one readAll() gives everything the program said,
        // for failure messages and for the refusal text.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programPath(), {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    static bool socketExists()
    {
        struct stat status {};
        // Tells that the socket's path exists, which the tests take as the sign that the program
        // is up. The path is worked out on each call, so it follows a system root changed by the
        // test.
        return stat(platform::appleEventSocketPath("com.zerva.drivestead.statusitem").c_str(), &status) == 0;
    }

    // The program has the drive and its lock state: it asked the service for it.
    bool programKnowsLockState(const std::string& id) const
    {
        const auto asked = commandsSent("Command_GetLockStatus");
        return std::count(asked.begin(), asked.end(), id) > 0;
    }

    QProcess first;
    QProcess second;
};

}  // namespace

TEST_F(StatusItemProgramTest, ASecondInstanceOfTheSameUserExits)
{
    startService({});
    startProgram(first);
    // The first program must hold the socket before the second starts; otherwise either of them
    // could be the one to exit.
    ASSERT_TRUE(waitUntil([&] { return socketExists(); }));
    startProgram(second);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(socketExists()) << "the second instance took the first one's socket away";
}

TEST_F(StatusItemProgramTest, ASessionInAFrenchRegionTellsTheServiceTheLanguageCode)
{
    startService({});
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed to let LANG
    // decide, whatever the machine running the test has set. From "fr_FR.UTF-8" the language code
    // "fr" must remain.
    startProgram(first, { { QStringLiteral("LANGUAGE"), QString() }, { QStringLiteral("LC_ALL"), QString() },
                            { QStringLiteral("LC_MESSAGES"), QString() }, { QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8") } });
    const platform::PreferenceDomain preferences("com.zerva.drivestead", platform::PreferenceUser::Any);
    // The value is written by another process at a time of its own, so it is polled until it
    // exists before its content is compared.
    ASSERT_TRUE(waitUntil([&] { return preferences.valuePlist("KZRLocale") != nullptr; })) << first.readAll().toStdString();
    EXPECT_EQ(platform::plistStringValue(preferences.valuePlist("KZRLocale").get()), "fr");
}

TEST_F(StatusItemProgramTest, AnAppleEventLocksTheDriveAndSigtermLocksEveryDriveBeforeQuitting)
{
    startService({ encryptedDrive("e1", 3, false), encryptedDrive("e2", 4, false) });
    startProgram(first);
    // Both lock states must have been asked for first: the socket alone does not show that the
    // program has found its drives.
    ASSERT_TRUE(waitUntil([&] { return socketExists() && programKnowsLockState("e1") && programKnowsLockState("e2"); }))
        << first.readAll().toStdString();

    const platform::AppleEvent lock { "XRsi", "XRlk", { { "XRsn", std::string("e1") } } };
    ASSERT_TRUE(platform::sendAppleEvent("com.zerva.drivestead.statusitem", lock));
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() == 1; }));
    EXPECT_EQ(commandsSent("Command_Lock"), std::vector<std::string>({ "e1" }));

    // terminate() sends SIGTERM, which the program must turn into an orderly quit: a normal exit
    // with code 0 and its socket removed.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000)) << first.readAll().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // At quit every drive whose state the program does not know as locked is locked again.
    ASSERT_TRUE(waitUntil([&] {
        const auto locked = commandsSent("Command_Lock");
        // Just e2 is counted. The event has already locked e1, and whether it is locked again at
        // quit depends on whether the program had learnt of that by then.
        return std::count(locked.begin(), locked.end(), "e2") == 1;
    }));
    EXPECT_FALSE(socketExists());
}

// A system root far longer than a socket address holds: the program gets its ports, reads the
// drives from the service and receives Apple events.
TEST_F(StatusItemProgramTest, RunsUnderASystemRootOf150Characters)
{
    // Stands before the service and the program are started, so that both run under the long root.
    LongSystemRoot root(150);
    startService({ encryptedDrive("e1", 3, false) });
    startProgram(first);
    ASSERT_TRUE(waitUntil([&] { return socketExists() && programKnowsLockState("e1"); })) << first.readAll().toStdString();
    const platform::AppleEvent lock { "XRsi", "XRlk", { { "XRsn", std::string("e1") } } };
    ASSERT_TRUE(platform::sendAppleEvent("com.zerva.drivestead.statusitem", lock));
    ASSERT_TRUE(waitUntil([&] { return commandsSent("Command_Lock").size() == 1; }));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    // Stopped by hand because root is a local of this test body and is gone before TearDown runs,
    // which would otherwise be the one to stop the service.
    service->stop();
}

TEST_F(StatusItemProgramTest, ARootTooLongForAnySocketIsRefusedAtStartWithTheLimit)
{
    {
        // 4100 characters exceed the 4095 bytes named in the message. The root is needed just for
        // the start, as the program has its environment by then. No service runs, since the
        // program must give up before it needs one.
        LongSystemRoot root(4100);
        startProgram(first);
    }
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 1);
    const std::string output = first.readAll().toStdString();
    EXPECT_NE(output.find("the system root is too long"), std::string::npos) << output;
    EXPECT_NE(output.find("at most 4095 bytes"), std::string::npos) << output;
}
