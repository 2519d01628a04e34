// The RAID, alerts and front-LED family against a service played in this process: the alert and
// settings chains in their order, and the handlers' edge cases. (A volume list of several volumes
// sends more commands at once than a service in the same thread can take; those cases run against
// the service stand-in, in FamiliesServiceTest.)

#include "FamilyTestSupport.h"
#include "Models/USB3Entreprise.h"

#include <QPointer>
#include <QSignalSpy>


namespace {

const std::string kId = "raid";

// The questions each volume sends when it is created. raidCount() waits for six per volume, so its
// factor must change together with this table.
const char* const kVolumeCommands[] = {
    "Command_GetRAIDStatus",      "Command_GetRAIDGUID",     "Command_GetRAIDChunkSize",
    "Command_GetRAIDChunksCount", "Command_GetRAIDHDDCount", "Command_GetRAIDHDDStatuses",
};

// A drive whose family commands stay pending unless the test answers them or calls a handler.
class EnterpriseFamilyTest : public FamilyTest {
protected:
    void SetUp() override
    {
        controller = &startDrive(QStringLiteral("Usb3Entreprise"), kId);
        drive = deviceOf<USB3Entreprise>(kId);
        ASSERT_NE(drive, nullptr);
        // Waits until the start has reached the alert status. The round trip and mark() then clear
        // the record, so sent() reports just what the test itself causes.
        ASSERT_TRUE(waitForCommand(kId, "Command_GetAlertStatus"));
        EXPECT_TRUE(serviceRoundTrip());
        mark();
    }

    // Lets what was sent so far arrive and forgets it: sent() reports from here on.
    void mark()
    {
        // The round trip comes before the mark is taken. A command still under way would otherwise
        // be counted as caused by the next step.
        EXPECT_TRUE(serviceRoundTrip());
        mMark = commands(kId).size();
    }
    // The commands sent since the last mark, once count of them have arrived (and a moment more).
    std::vector<std::string> sent(size_t count)
    {
        // With a count of 0 the wait ends at once, and the round trip after it is what gives an
        // unwanted command time to show up. More commands than count are returned too, so
        // comparing the whole list also catches extras.
        EXPECT_TRUE(waitUntil([&] { return commands(kId, mMark).size() >= count; }));
        EXPECT_TRUE(serviceRoundTrip());
        return commands(kId, mMark);
    }
    int volumeCommandsSent() const
    {
        int total = 0;
        for (const char* command : kVolumeCommands)
            total += asked(kId, command);
        return total;
    }
    // Sets the volume count and waits for the volumes' questions.
    void raidCount(int count)
    {
        // Counted before the reply, since the questions go out as a result of it. One volume means
        // six more commands. A negative count means none, which std::max ensures.
        const int before = volumeCommandsSent();
        drive->Command_GetRAIDCount_Result({ "0", QString::number(count) });
        ASSERT_TRUE(waitUntil([&] { return volumeCommandsSent() == before + 6 * std::max(0, count); }));
    }

    DeviceController* controller = nullptr;
    USB3Entreprise* drive = nullptr;
    // Index into the drive's command record at which sent() starts reading.
    size_t mMark = 0;
};

}  // namespace

TEST_F(EnterpriseFamilyTest, AlertsReportedOnAreWrittenBackAndTheConfirmationReadsStatusAndFullRAID)
{
    QSignalSpy alerts(drive, &USB3Entreprise::alertsEnabledChanged);
    // A reported "yes" goes through the setter, which announces the change and writes the state
    // back to the drive. The reading of status and RAID data waits for the reply to that write.
    drive->Command_GetDeviceAlertState_Result({ "yes" });
    EXPECT_EQ(sent(1), (std::vector<std::string> { "Command_SetDeviceAlertState" }));
    EXPECT_EQ(argumentsOf(kId, "Command_SetDeviceAlertState")[0], QStringList { "yes" });
    EXPECT_TRUE(drive->alertsEnabled());
    EXPECT_EQ(alerts.count(), 1);

    mark();
    // The confirmation sends five requests in a fixed order: the alert status first, then the four
    // of the full RAID reading.
    drive->Command_SetDeviceAlertState_Result({ "yes" });
    EXPECT_EQ(alerts.count(), 1) << "already on: observers are not told again";
    EXPECT_EQ(sent(5), (std::vector<std::string> { "Command_GetAlertStatus", "Command_CanConfigureRAID",
                                                   "Command_GetHDDSlotsCount", "Command_GetRAIDCount",
                                                   "Command_GetUsedHDDSlotsCount" }));

    // The drive says no after all: the flag follows it and nothing is read.
    mark();
    drive->Command_SetDeviceAlertState_Result({ "no" });
    EXPECT_FALSE(drive->alertsEnabled());
    EXPECT_EQ(alerts.count(), 2);
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(EnterpriseFamilyTest, AlertsReportedOffSendNothingAndTheSetterWritesOnlyChanges)
{
    QSignalSpy alerts(drive, &USB3Entreprise::alertsEnabledChanged);
    drive->Command_GetDeviceAlertState_Result({ "no" });
    // The comparison is exact, so "YES" counts as off. The empty reply carries no state to set,
    // which is why three replies give two signals.
    drive->Command_GetDeviceAlertState_Result({ "YES" });
    drive->Command_GetDeviceAlertState_Result({});
    EXPECT_TRUE(sent(0).empty());
    EXPECT_FALSE(drive->alertsEnabled());
    EXPECT_EQ(alerts.count(), 2) << "observers hear every setter call";

    drive->setAlertsEnabled(true);
    // The repeated call changes nothing and sends nothing, so three calls give one "yes" and one
    // "no".
    drive->setAlertsEnabled(true);
    drive->setAlertsEnabled(false);
    EXPECT_EQ(sent(2), (std::vector<std::string> { "Command_SetDeviceAlertState", "Command_SetDeviceAlertState" }));
    EXPECT_EQ(argumentsOf(kId, "Command_SetDeviceAlertState"), (std::vector<QStringList> { { "yes" }, { "no" } }));
}

TEST_F(EnterpriseFamilyTest, AlertListAndAlertStatus)
{
    // The first value is a status, 0 for success, and the rest are the kinds of alert the drive
    // has: 0 is temperature and 1 is fan. A kind that is missing from the list is set to -1, here
    // the fan.
    drive->Command_GetAlertList_Result({ "0", "0" });
    EXPECT_EQ(drive->temperatureAlertStatus(), 0);
    EXPECT_EQ(drive->fanAlertStatus(), -1);
    ASSERT_TRUE(waitForCommand(kId, "Command_GetEmailAddress"));
    mark();
    // This reply has a count between the status and the kinds: one alert, of kind 0, so
    // temperature goes to 1. The fan stays at -1 because the drive has no such alert.
    drive->Command_GetAlertStatus_Result({ "0", "1", "0" });
    EXPECT_EQ(drive->temperatureAlertStatus(), 1);
    EXPECT_EQ(drive->fanAlertStatus(), -1);
    EXPECT_EQ(sent(2), (std::vector<std::string> { "Command_GetRAIDCount", "Command_GetUsedHDDSlotsCount" }));
    // A count of 0 means no alert is active, so the flag set by the reply before goes back to 0.
    drive->Command_GetAlertStatus_Result({ "0", "0" });
    EXPECT_EQ(drive->temperatureAlertStatus(), 0);
    // A fan alert on a drive without fan alert, and unknown kinds, are skipped.
    drive->Command_GetAlertStatus_Result({ "0", "3", "1", "9", "0" });
    EXPECT_EQ(drive->temperatureAlertStatus(), 1);
    EXPECT_EQ(drive->fanAlertStatus(), -1);
    // A new list replaces the old support: with just kind 1 named, temperature becomes -1 and the
    // fan can take an alert.
    drive->Command_GetAlertList_Result({ "0", "1" });
    drive->Command_GetAlertStatus_Result({ "0", "1", "1" });
    EXPECT_EQ(drive->temperatureAlertStatus(), -1);
    EXPECT_EQ(drive->fanAlertStatus(), 1);

    // A RAID alert reads the RAID counts once at once and once at the end.
    mark();
    drive->Command_GetAlertStatus_Result({ "0", "2", "2" });
    EXPECT_EQ(sent(4), (std::vector<std::string> { "Command_GetRAIDCount", "Command_GetUsedHDDSlotsCount",
                                                   "Command_GetRAIDCount", "Command_GetUsedHDDSlotsCount" }));
}

TEST_F(EnterpriseFamilyTest, FailedAlertRepliesAreTracedAndStopTheirChains)
{
    TraceCapture trace;
    drive->Command_GetAlertList_Result({ "1" });
    // The status 2 marks a failure, so the temperature alert that follows it is not applied.
    drive->Command_GetAlertStatus_Result({ "2", "1", "0" });
    drive->Command_GetAlertList_Result({});
    drive->Command_GetAlertStatus_Result({});
    // Two failed replies of each kind were given but one of each is traced: an empty reply is
    // dropped without a trace.
    EXPECT_EQ(trace.count("GetAlertList failed"), 1);
    EXPECT_EQ(trace.count("GetAlertStatus failed"), 1);
    EXPECT_TRUE(sent(0).empty()) << "no e-mail reading and no RAID reading";
    EXPECT_EQ(drive->temperatureAlertStatus(), 0);
    EXPECT_EQ(drive->fanAlertStatus(), 0);
}

TEST_F(EnterpriseFamilyTest, TheSettingsAreReadOneRequestAtATime)
{
    drive->Command_GetAlertList_Result({ "0", "0", "1" });
    EXPECT_EQ(sent(1), (std::vector<std::string> { "Command_GetEmailAddress" }));
    QSignalSpy emails(drive, &USB3Entreprise::emailsChanged);
    // Five empty entries are in place while the first address is still being asked for, so each
    // reply can be stored at its own index.
    EXPECT_EQ(drive->emails(), (QStringList { "", "", "", "", "" }));
    EXPECT_EQ(emails.count(), 0);
    const QStringList addresses = { "ops@example.com", "", "", "", "" };
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        // The mark must come before the answer, because the next request goes out as soon as the
        // reply is handled.
        mark();
        ASSERT_TRUE(answer(kId, "Command_GetEmailAddress", { QString::number(slot), addresses[slot] },
                           [&] { return emails.count() == slot + 1; }));
        // Slots 0 to 3 each lead to the request for the next address, and slot 4 moves on to the
        // subject.
        EXPECT_EQ(sent(1), (std::vector<std::string> { slot < 4 ? "Command_GetEmailAddress" : "Command_GetMailSubject" }));
    }
    EXPECT_EQ(drive->emails(), addresses);
    EXPECT_EQ(drive->emailAtIndex(0), QStringLiteral("ops@example.com"));
    // An index outside the five slots gives a null string, which differs from the empty string of
    // an unused slot.
    EXPECT_TRUE(drive->emailAtIndex(5).isNull());
    EXPECT_TRUE(drive->emailAtIndex(-1).isNull());

    mark();
    QSignalSpy subject(drive, &USB3Entreprise::emailSubjectChanged);
    // An empty subject from the drive is replaced by the default text, and the chain goes on to
    // the notifications.
    ASSERT_TRUE(answer(kId, "Command_GetMailSubject", { "" }, [&] { return subject.count() == 1; }));
    EXPECT_EQ(drive->emailSubject(), QStringLiteral("Office notification"));
    EXPECT_EQ(sent(1), (std::vector<std::string> { "Command_GetMailNotification" }));

    const char* const switches[][2] = { { "Notif_Temp", "1" }, { "Notif_Fan", "2" }, { "Notif_Raid", "1" } };
    QSignalSpy notifications(drive, &USB3Entreprise::notificationsChanged);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(switches[i][0]);
        // The newest request must name the switch expected in this turn, so the order Notif_Temp,
        // Notif_Fan, Notif_Raid is checked along with the replies.
        EXPECT_EQ(argumentsOf(kId, "Command_GetMailNotification").back(), QStringList { switches[i][0] });
        mark();
        ASSERT_TRUE(answer(kId, "Command_GetMailNotification", { switches[i][0], switches[i][1] },
                           [&] { return notifications.count() == i + 1; }));
        EXPECT_EQ(sent(1), (std::vector<std::string> { i < 2 ? "Command_GetMailNotification" : "Command_LEDSupported" }));
    }
    EXPECT_TRUE(drive->notificationState(0));
    EXPECT_FALSE(drive->notificationState(1)) << "only 1 means on";
    EXPECT_TRUE(drive->notificationState(2));

    mark();
    QSignalSpy led(drive, &USB3Entreprise::hasLEDSupportChanged);
    // The value is a status code and not a yes or no: 0 means that the LED is supported, and only
    // then is its state requested.
    ASSERT_TRUE(answer(kId, "Command_LEDSupported", { "0" }, [&] { return led.count() == 1; }));
    EXPECT_TRUE(drive->hasLEDSupport());
    EXPECT_EQ(sent(1), (std::vector<std::string> { "Command_GetLEDStatus" }));
    QSignalSpy ledStatus(drive, &USB3Entreprise::LEDStatusChanged);
    // Unlike the notifications, where 2 counted as off, the LED state takes 3 as on.
    ASSERT_TRUE(answer(kId, "Command_GetLEDStatus", { "3" }, [&] { return ledStatus.count() == 1; }));
    EXPECT_TRUE(drive->LEDStatus());
    // Counts from the mark before the LED questions, so the one command is the state request and
    // its reply has sent nothing more.
    EXPECT_TRUE(sent(1).size() == 1) << "the chain ends there";
}

TEST_F(EnterpriseFamilyTest, AWrongReplyStopsTheSettingsReading)
{
    struct Case {
        const char* command;
        QStringList reply;
    };
    // Each case: the first step of a fresh reading answered wrongly.
    drive->Command_GetAlertList_Result({ "0" });
    // Lets the request of the fresh reading arrive first, so that it is not mistaken for a
    // reaction to the wrong replies.
    ASSERT_TRUE(waitForCommand(kId, "Command_GetEmailAddress"));
    // A correct reply has exactly two values, a slot from 0 to 4 and an address. The first two
    // replies have one and three values, the others name a slot outside the range.
    for (const QStringList& reply : { QStringList { "0" }, QStringList { "0", "a", "b" }, QStringList { "7", "x" },
                                      QStringList { "-1", "x" } }) {
        SCOPED_TRACE(reply.join(',').toStdString());
        mark();
        drive->Command_GetEmailAddress_Result(reply);
        EXPECT_TRUE(sent(0).empty());
    }
    EXPECT_EQ(drive->emails(), (QStringList { "", "", "", "", "" }));
    // These need exactly two values as well: a name without a state and a reply with an extra
    // value are both dropped, and nothing is stored.
    drive->Command_GetMailNotification_Result({ "Notif_Temp" });
    drive->Command_GetMailNotification_Result({ "Notif_Temp", "1", "x" });
    EXPECT_TRUE(sent(0).empty());
    EXPECT_TRUE(drive->notifications().isEmpty());

    // A second reading keeps five slots.
    drive->updateEmails();
    // The list is set up anew and not appended to, which would give ten entries.
    EXPECT_EQ(drive->emails().size(), 5);
}

TEST_F(EnterpriseFamilyTest, WritesFromTheUser)
{
    QSignalSpy subject(drive, &USB3Entreprise::emailSubjectChanged);
    QSignalSpy notifications(drive, &USB3Entreprise::notificationsChanged);
    drive->setNotificationToState(2, true);
    EXPECT_TRUE(drive->notificationState(2)) << "stored before any reply";
    // The switches have indexes 0 to 2, so 3 and -1 neither store nor send anything.
    drive->setNotificationToState(3, true);
    drive->setNotificationToState(-1, true);
    drive->setEmailAtIndex(QStringLiteral("a@example.com"), 3);
    // A null address is sent as an empty string, which empties the slot on the drive. Slot 5 in
    // the next call is outside the range and sends nothing.
    drive->setEmailAtIndex(QString(), 0);
    drive->setEmailAtIndex(QStringLiteral("b@example.com"), 5);
    drive->setEmailSubject(QStringLiteral("Alert"));
    // The repeated subject is not sent again but is still announced, so three calls give three
    // signals and two commands.
    drive->setEmailSubject(QStringLiteral("Alert"));
    drive->setEmailSubject(QString());
    EXPECT_EQ(sent(5), (std::vector<std::string> { "Command_SetMailNotification", "Command_SetEmailAddress",
                                                   "Command_SetEmailAddress", "Command_SetMailSubject",
                                                   "Command_SetMailSubject" }));
    EXPECT_EQ(argumentsOf(kId, "Command_SetMailNotification")[0], (QStringList { "Notif_Raid", "1" }));
    EXPECT_EQ(argumentsOf(kId, "Command_SetEmailAddress"), (std::vector<QStringList> { { "3", "a@example.com" }, { "0", "" } }));
    EXPECT_EQ(argumentsOf(kId, "Command_SetMailSubject"), (std::vector<QStringList> { { "Alert" }, { "" } }));
    EXPECT_TRUE(drive->emails().isEmpty()) << "addresses written are not stored";
    EXPECT_EQ(drive->emailSubject(), QStringLiteral(""));
    EXPECT_EQ(subject.count(), 3);
    // The new switch state is stored at once, yet writing it gives no signal, unlike the replies
    // read from the drive.
    EXPECT_EQ(notifications.count(), 0);
}

TEST_F(EnterpriseFamilyTest, TheLEDFlagTurnsBackOnAFailedReply)
{
    QSignalSpy told(drive, &USB3Entreprise::LEDStatusChanged);
    drive->setLEDStatus(true);
    // A nonzero code is a failure and turns the flag over, here from on to off.
    drive->Command_SetLEDStatus_Result({ "5" });
    EXPECT_FALSE(drive->LEDStatus());
    drive->setLEDStatus(true);
    // Each call sends and announces even when the flag is unchanged, so the three calls in this
    // test make three commands.
    drive->setLEDStatus(true);
    drive->Command_SetLEDStatus_Result({ "5" });
    // Two failures in a row turn the flag off and on again: a failed reply inverts the current
    // value and does not restore a stored one. A reply of 0 and an empty reply leave it alone.
    drive->Command_SetLEDStatus_Result({ "5" });
    EXPECT_TRUE(drive->LEDStatus());
    drive->Command_SetLEDStatus_Result({ "0" });
    drive->Command_SetLEDStatus_Result({});
    EXPECT_TRUE(drive->LEDStatus());
    // Three setter calls and three failed replies make six signals.
    EXPECT_EQ(told.count(), 6);
    EXPECT_EQ(sent(3).size(), 3u);
    EXPECT_EQ(argumentsOf(kId, "Command_SetLEDStatus")[0], QStringList { "1" });

    // Support replies: 1 is ignored, any other code but 0 means no LED.
    QSignalSpy support(drive, &USB3Entreprise::hasLEDSupportChanged);
    mark();
    drive->Command_LEDSupported_Result({ "1" });
    EXPECT_EQ(support.count(), 0);
    drive->Command_LEDSupported_Result({ "2" });
    EXPECT_EQ(support.count(), 1);
    EXPECT_FALSE(drive->hasLEDSupport());
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(EnterpriseFamilyTest, AVolumeCountBeyondAnyDriveIsRefused)
{
    // Starts with one volume, so that a refused count can be told from one that reset the drive to
    // none.
    raidCount(1);
    TraceCapture trace;
    QSignalSpy count(drive, &USB3Entreprise::raidCountChanged);
    const int before = volumeCommandsSent();
    // The values are a count just over the range, the largest int, and a number too big for an
    // int. Each is refused with a trace before a volume is created, and the old count and list
    // stay.
    for (const char* reply : { "257", "2147483647", "99999999999" }) {
        SCOPED_TRACE(reply);
        drive->Command_GetRAIDCount_Result({ "0", QString::fromUtf8(reply) });
        EXPECT_EQ(drive->raidCount(), 1);
        EXPECT_EQ(drive->raids().size(), 1);
    }
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(trace.count("GetRAIDCount refused"), 3);
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(volumeCommandsSent(), before);
}

TEST_F(EnterpriseFamilyTest, CountRepliesTheirFollowUpsAndFailures)
{
    struct Case {
        QStringList reply;
        bool canConfigure;
    };
    QSignalSpy configure(drive, &USB3Entreprise::canConfigureRAIDChanged);
    // The flag needs a status of 0 and a value that reads as true, such as "1", "yes" or "t".
    // Status 3 gives false even with "1". The expected results alternate, so no row can pass on
    // the value left by the one before.
    for (const Case& c : { Case { { "0", "1" }, true }, Case { { "0", "0" }, false }, Case { { "0", "yes" }, true },
                           Case { { "3", "1" }, false }, Case { { "0", "t" }, true }, Case { { "0", "no" }, false } }) {
        SCOPED_TRACE(c.reply.join(',').toStdString());
        drive->Command_CanConfigureRAID_Result(c.reply);
        EXPECT_EQ(drive->canConfigureRAID(), c.canConfigure);
    }
    EXPECT_EQ(configure.count(), 6);
    // Replies without a value leave the flag alone and tell nobody.
    drive->Command_CanConfigureRAID_Result({ "0" });
    drive->Command_CanConfigureRAID_Result({});
    EXPECT_EQ(configure.count(), 6);

    // Every successful used-slot count asks for the slots, also when unchanged; their reply takes
    // as many slots as the stored count says.
    mark();
    drive->Command_GetUsedHDDSlotsCount_Result({ "0", "4" });
    drive->Command_GetUsedHDDSlotsCount_Result({ "0", "4" });
    EXPECT_EQ(sent(2), (std::vector<std::string> { "Command_GetUsedHDDSlots", "Command_GetUsedHDDSlots" }));
    // The stored count of 4 is an upper limit: the reply holds two slots, and those two are taken.
    drive->Command_GetUsedHDDSlots_Result({ "0", "1", "2" });
    EXPECT_EQ(drive->usedHDDSlots(), (QStringList { "1", "2" }));
    // With the count at 1 the same reply gives one slot, so the count has to be handled before the
    // list it limits.
    drive->Command_GetUsedHDDSlotsCount_Result({ "0", "1" });
    drive->Command_GetUsedHDDSlots_Result({ "0", "1", "2" });
    EXPECT_EQ(drive->usedHDDSlots(), QStringList { "1" });
    // A count of -1 sets no limit, so the reply's three slots are all taken.
    drive->Command_GetUsedHDDSlotsCount_Result({ "0", "-1" });
    drive->Command_GetUsedHDDSlots_Result({ "0", "a", "b", "c" });
    EXPECT_EQ(drive->usedHDDSlots(), (QStringList { "a", "b", "c" }));
    drive->Command_GetHDDSlotsCount_Result({ "0", "6" });
    EXPECT_EQ(drive->hddSlotsCount(), 6);

    TraceCapture trace;
    mark();
    // Each reply here has a nonzero status, so its value is ignored, the failure is traced and no
    // follow-up is sent.
    drive->Command_GetRAIDCount_Result({ "2", "5" });
    drive->Command_GetUsedHDDSlotsCount_Result({ "1", "3" });
    drive->Command_GetHDDSlotsCount_Result({ "1", "9" });
    drive->Command_GetUsedHDDSlots_Result({ "1", "z" });
    EXPECT_EQ(trace.count("GetRAIDCount failed"), 1);
    EXPECT_EQ(trace.count("GetUsedHDDSlotsCount failed"), 1);
    EXPECT_EQ(trace.count("GetHDDSlotsCount failed"), 1);
    EXPECT_EQ(trace.count("GetUsedHDDSlots failed"), 1);
    EXPECT_TRUE(sent(0).empty());
    EXPECT_EQ(drive->raidCount(), 0);
    // This is the -1 stored above and not a mark of the failure: the refused 3 did not replace it.
    EXPECT_EQ(drive->usedHDDSlotsCount(), -1);
    EXPECT_EQ(drive->hddSlotsCount(), 6);
    EXPECT_EQ(drive->usedHDDSlots(), (QStringList { "a", "b", "c" }));
}
