// The eco panel against the device service stand-in: the buzzer switch, the per-drive choice in
// the manager's user defaults, and the error text of a failed switch.

#include "ManagerFixture.h"

#include "manager/PanelIds.h"
#include "manager/panels/EcoPanelController.h"
#include "manager/panels/InfoPanelController.h"
#include "platform/PlistPtr.h"
#include "platform/PreferenceDomain.h"
#include "platform/ZervaApplications.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <map>
#include <optional>

using service::DriveFamily;

namespace {

// The title names what the next click will do, not the present state: kEnable is shown while the
// buzzer is off.
const QString kEnable = QStringLiteral("Enable temperature audio alarm");
const QString kDisable = QStringLiteral("Disable temperature audio alarm");

platform::PreferenceDomain managerDefaults()
{
    return platform::PreferenceDomain(zerva::kManagerBundleIdentifier, platform::PreferenceUser::Current);
}

}  // namespace

class EcoPanelTest : public ManagerFixture {
protected:
    static service::DriveRecord buzzerDrive(const std::string& deviceId, bool supported = true)
    {
        service::DriveRecord record = drive(DriveFamily::Usb3ComboButton, deviceId, 4);
        record.buzzerSupported = supported;
        return record;
    }

    // Null when the drive has no controller or no eco panel yet, so the tests assert the result
    // before using it.
    EcoPanelController* ecoPanel(const std::string& deviceId) const
    {
        DeviceControllerKZR* drive = controller(deviceId);
        return drive ? qobject_cast<EcoPanelController*>(drive->getPanelWithId(PanelIds::kEco)) : nullptr;
    }

    // The stored choice for a drive; none without an entry.
    static std::optional<bool> storedChoice(const std::string& deviceId)
    {
        const platform::PlistPtr choices = managerDefaults().valuePlist(EcoPanelController::kEnableBuzzerKey);
        // The entry is looked up inside choices, which therefore has to stay alive until the value
        // is read.
        const plist_t entry = platform::plistDictItem(choices.get(), deviceId);
        return entry ? std::optional<bool>(platform::plistBoolValue(entry, false)) : std::nullopt;
    }

    static void storeChoice(const std::string& deviceId, bool enabled)
    {
        // Replaces the whole dictionary with this one entry, so a second call for another drive
        // would drop the first. The tests call it before the manager starts, so that the panel
        // finds the choice when the buzzer is confirmed.
        platform::PlistPtr choices = platform::plistNewDictionary();
        platform::plistDictSet(choices.get(), deviceId, platform::PlistPtr(plist_new_bool(enabled)));
        ASSERT_TRUE(managerDefaults().setValuePlist(EcoPanelController::kEnableBuzzerKey, choices.get()));
    }

    void injectFault(const std::string& deviceId, const std::string& kind, const std::string& command, const std::string& value)
    {
        // A failed assertion here ends only this helper, and the calling test runs on with the
        // failure recorded.
        ASSERT_EQ(service->control("Control_InjectFault", { deviceId, kind, command, "1", value }).at(0), "1");
    }

    // The manager with the service's drives, all published.
    EcoPanelController* startWith(const std::string& deviceId, int drives = 1)
    {
        // The service has to be running already. Null comes back when the drives are not published
        // in time, or when the drive has no eco panel.
        startManager();
        if (!waitForPublished(drives))
            return nullptr;
        return ecoPanel(deviceId);
    }

    bool waitForSwitches(const std::string& deviceId, size_t count) const
    {
        // Counts every switch since the service started, not only new ones, and wants the exact
        // number: if two commands arrive between polls while one is awaited, the wait runs out and
        // gives false.
        return QTest::qWaitFor([&] { return commandArguments(deviceId, "Command_SetBuzzerStatus").size() == count; }, 10000);
    }

    bool waitForBuzzerConfirmed(const std::string& deviceId) const
    {
        // Looks the controller up again at each poll, as there may be none yet. This is the
        // manager's own view of the answer, which comes later than the question's arrival at the
        // service.
        return QTest::qWaitFor([&] { return controller(deviceId) && controller(deviceId)->isBuzzerSupported(); }, 10000);
    }
};

TEST_F(EcoPanelTest, FirstConfirmationStoresYesSendsOnAndTheTitleFollowsTheDrivesSuccess)
{
    startService({ buzzerDrive("71") });
    // Holds back the drive's answer, leaving time to see the stored choice and the old title while
    // the switch is still under way.
    injectFault("71", "delay", "Command_SetBuzzerStatus", "600");
    EcoPanelController* eco = startWith("71");
    ASSERT_NE(eco, nullptr);
    EXPECT_EQ(eco->buzzerButton()->text(), kEnable);
    ASSERT_TRUE(waitForBuzzerConfirmed("71"));

    EXPECT_EQ(storedChoice("71"), true);
    EXPECT_EQ(eco->buzzerButton()->text(), kEnable) << "the title waits for the drive's answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return eco->buzzerButton()->text() == kDisable; }, 10000));
    // The first number is the wanted state, the second the request's token. The first confirmation
    // thus asks for "on" with token 1.
    EXPECT_EQ(commandArguments("71", "Command_SetBuzzerStatus"), std::vector<std::string>({ "1, 1" }));
    EXPECT_TRUE(eco->hasBuzzer());
    EXPECT_TRUE(eco->buzzerError()->isHidden());
}

TEST_F(EcoPanelTest, StoredNoIsWrittenAgainAndSendsNothing)
{
    storeChoice("72", false);
    startService({ buzzerDrive("72") });
    EcoPanelController* eco = startWith("72");
    ASSERT_NE(eco, nullptr);
    ASSERT_TRUE(waitForBuzzerConfirmed("72"));
    // A stored no survives the confirmation; only a missing entry is turned into a yes.
    EXPECT_EQ(storedChoice("72"), false);
    EXPECT_EQ(eco->buzzerButton()->text(), kEnable);

    // The click's request carries token 1: no switch was asked for before it.
    eco->buzzerButton()->click();
    ASSERT_TRUE(waitForSwitches("72", 1));
    EXPECT_EQ(commandArguments("72", "Command_SetBuzzerStatus"), std::vector<std::string>({ "1, 1" }));
    EXPECT_EQ(storedChoice("72"), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return eco->buzzerButton()->text() == kDisable; }, 10000));
}

TEST_F(EcoPanelTest, ABuzzerConfirmedBeforeThePanelExistedStillGetsTheStoredChoice)
{
    startService({ buzzerDrive("73") });
    // The features (and so the panels) come after the buzzer's confirmation.
    injectFault("73", "delay", "Command_GetDeviceFeatures", "500");
    EcoPanelController* eco = startWith("73");
    ASSERT_NE(eco, nullptr);
    // No wait is needed: the confirmation came first, so the panel has to take the buzzer's state
    // from the drive when it is made.
    EXPECT_TRUE(eco->hasBuzzer());
    ASSERT_TRUE(waitForSwitches("73", 1));
    EXPECT_EQ(commandArguments("73", "Command_SetBuzzerStatus"), std::vector<std::string>({ "1, 1" }));
    EXPECT_EQ(storedChoice("73"), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return eco->buzzerButton()->text() == kDisable; }, 10000));
}

TEST_F(EcoPanelTest, WithoutABuzzerAClickChangesNeitherTheDriveNorTheChoices)
{
    startService({ buzzerDrive("74", false) });
    EcoPanelController* eco = startWith("74");
    ASSERT_NE(eco, nullptr);
    // Waits until the question has been asked, since the button's state before that would say
    // nothing about a drive without a buzzer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commandArguments("74", "Command_BuzzerSupported").empty(); }, 10000));
    EXPECT_FALSE(eco->hasBuzzer());
    EXPECT_FALSE(eco->buzzerButton()->isEnabled());

    // Called directly because click() does nothing on a disabled button, and the method itself has
    // to refuse too.
    eco->setBuzzerState();
    // A command sent after the click reaches the service after anything the click would have sent.
    InfoPanelController* info = infoPanel("74");
    ASSERT_NE(info, nullptr);
    // The size may have been asked for during startup, so only a count above this one proves that
    // the new command arrived.
    const size_t sizeQuestions = commandArguments("74", "Command_GetDeviceSize").size();
    info->updateCapacityFields();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments("74", "Command_GetDeviceSize").size() > sizeQuestions; }, 10000));
    EXPECT_TRUE(commandArguments("74", "Command_SetBuzzerStatus").empty());
    EXPECT_EQ(storedChoice("74"), std::nullopt);
}

TEST_F(EcoPanelTest, AFailedSwitchShowsTheErrorAndKeepsTheStoredYes)
{
    storeChoice("75", false);
    startService({ buzzerDrive("75") });
    EcoPanelController* eco = startWith("75");
    ASSERT_NE(eco, nullptr);
    ASSERT_TRUE(waitForBuzzerConfirmed("75"));
    // The stored no keeps startup from sending a switch, so this fault meets the click's command
    // and not an automatic one.
    injectFault("75", "fail", "Command_SetBuzzerStatus", "0");

    eco->buzzerButton()->click();
    EXPECT_EQ(storedChoice("75"), true) << "stored before the drive answers";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !eco->buzzerError()->isHidden(); }, 10000));
    EXPECT_EQ(eco->buzzerButton()->text(), kEnable);
    EXPECT_EQ(storedChoice("75"), true);
    // After a failure the two differ: the stored choice says yes while the drive still counts as
    // off.
    EXPECT_FALSE(controller("75")->isBuzzerEnabled());
}

TEST_F(EcoPanelTest, TwoDrivesKeepTwoEntries)
{
    startService({ buzzerDrive("76"), buzzerDrive("77") });
    EcoPanelController* first = startWith("76", 2);
    ASSERT_NE(first, nullptr);
    EcoPanelController* second = ecoPanel("77");
    ASSERT_NE(second, nullptr);
    // Both automatic switches have to be finished first, so that the click below turns the first
    // buzzer off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->buzzerButton()->text() == kDisable && second->buzzerButton()->text() == kDisable; }, 10000));

    first->buzzerButton()->click();
    ASSERT_TRUE(waitForSwitches("76", 2));
    // The automatic switch was "1, 1", so the click's request is the second one: state 0, token 2.
    EXPECT_EQ(commandArguments("76", "Command_SetBuzzerStatus").back(), "0, 2");
    EXPECT_EQ(storedChoice("76"), false);
    // Writing the entry for 76 has to keep the rest of the dictionary, or this choice would be
    // lost.
    EXPECT_EQ(storedChoice("77"), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->buzzerButton()->text() == kEnable; }, 10000));
    EXPECT_EQ(second->buzzerButton()->text(), kDisable);
}
