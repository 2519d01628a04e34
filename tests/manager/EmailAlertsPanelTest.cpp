// The e-mail alerts panel against the device service stand-in, on the demo's enterprise drive:
// the slots mirror the drive without writing back, each user edit writes one slot, the check
// boxes show and change the mail switches.

#include "ManagerFixture.h"

#include "DemoScenario.h"
#include "Models/USB3Entreprise.h"
#include "manager/PanelIds.h"
#include "manager/panels/EmailAlertsPanelController.h"
#include "manager/views/EmailAlertItem.h"
#include "manager/views/EmailSlot.h"
#include "manager/views/ItemCollectionView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace {

// The drive's id in the demo scenario, used both to pick its record and to find its controller and
// commands.
const std::string kDrive = "1008";

}  // namespace

class EmailAlertsPanelTest : public ManagerFixture {
protected:
    // The demo's enterprise drive published, with its whole alert reading done (the LED question
    // ends it).
    EmailAlertsPanelController* startWithDemoDrive()
    {
        startService({ demoDrive(kDrive) });
        startManager();
        if (!waitForPublished(1))
            return nullptr;
        select(kDrive);
        auto* panel = qobject_cast<EmailAlertsPanelController*>(controller(kDrive)->getPanelWithId(PanelIds::kEmailAlerts));
        // Without this wait a late reply could overwrite a test's edit, or a check could run on
        // fields that are still empty.
        if (!panel || !QTest::qWaitFor([&] { return !commandArguments(kDrive, "Command_GetLEDStatus").empty(); }, 10000))
            return nullptr;
        return panel;
    }

    // Null if the device is of another class; the tests use the result unchecked, after
    // startWithDemoDrive() has succeeded.
    USB3Entreprise* drive() const { return qobject_cast<USB3Entreprise*>(controller(kDrive)->mDevice()); }

    // Slots count from 0 here, as in the view and in the drive's commands, whereas
    // EmailSlot::index() starts at 1.
    static QLineEdit* field(EmailAlertsPanelController* panel, int slot)
    {
        auto* item = qobject_cast<EmailAlertItem*>(panel->emailsView()->itemAt(slot));
        return item ? item->emailField() : nullptr;
    }

    // Types text into the slot's field and ends the edit as Return does.
    static void edit(EmailAlertsPanelController* panel, int slot, const QString& text)
    {
        QLineEdit* shown = field(panel, slot);
        ASSERT_NE(shown, nullptr);
        shown->setText(text);
        // setText() does not raise this signal by itself, so it is sent by hand; the panel reacts
        // to the end of an edit.
        emit shown->editingFinished();
    }

    // Each line is the slot's own number and its address, so an empty third slot reads "3 " with
    // the blank kept.
    static QStringList shownAddresses(EmailAlertsPanelController* panel)
    {
        QStringList addresses;
        for (EmailSlot* slot : panel->emails())
            addresses << QStringLiteral("%1 %2").arg(slot->index()).arg(slot->email());
        return addresses;
    }

    bool waitForAddressWrites(size_t count) const
    {
        // Wants the exact total since the start, so an unexpected extra write makes the wait run
        // out or the following comparison fail.
        return QTest::qWaitFor([&] { return commandArguments(kDrive, "Command_SetEmailAddress").size() == count; }, 10000);
    }
};

TEST_F(EmailAlertsPanelTest, TheDrivesReadingFillsFiveSlotsAndAnEditWritesOnlyItsSlot)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // The demo drive has two addresses, yet five slots are shown, the empty ones included.
    EXPECT_EQ(shownAddresses(panel), QStringList({ "1 it-desk@example.com", "2 backup-admin@example.com", "3 ", "4 ", "5 " }));
    EXPECT_EQ(field(panel, 0)->text(), "it-desk@example.com");
    EXPECT_EQ(panel->emailsView()->itemCount(), 5);

    // The edit's write is the first: the reading wrote nothing back.
    edit(panel, 2, QStringLiteral("night-shift@example.com"));
    ASSERT_TRUE(waitForAddressWrites(1));
    // The third slot, shown as number 3, is written as slot 2. Only this slot is sent, not the
    // whole list.
    EXPECT_EQ(commandArguments(kDrive, "Command_SetEmailAddress"), std::vector<std::string>({ "2, night-shift@example.com" }));
    EXPECT_EQ(panel->emails().at(2)->email(), "night-shift@example.com");
}

TEST_F(EmailAlertsPanelTest, EmptyingTheFirstSlotWritesAnEmptyAddress)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    edit(panel, 0, QString());
    ASSERT_TRUE(waitForAddressWrites(1));
    // Clearing a slot is a change like any other: the command carries slot 0 and an empty address
    // instead of being left out.
    EXPECT_EQ(commandArguments(kDrive, "Command_SetEmailAddress"), std::vector<std::string>({ "0, " }));
}

TEST_F(EmailAlertsPanelTest, AnEndOfEditingWithoutChangeWritesNothing)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // The same address the slot already holds, so ending this edit has to send nothing.
    edit(panel, 1, QStringLiteral("backup-admin@example.com"));
    edit(panel, 3, QStringLiteral("ops@example.com"));
    ASSERT_TRUE(waitForAddressWrites(1));
    EXPECT_EQ(commandArguments(kDrive, "Command_SetEmailAddress"), std::vector<std::string>({ "3, ops@example.com" }));
}

TEST_F(EmailAlertsPanelTest, ThePanelMadeAfterTheReadingShowsTheDrivesValues)
{
    ASSERT_NE(startWithDemoDrive(), nullptr);
    // The reading is over when this second panel is made, so its fields can only be filled from
    // what the drive object already holds.
    EmailAlertsPanelController late(controller(kDrive));
    EXPECT_EQ(shownAddresses(&late).first(), "1 it-desk@example.com");
    EXPECT_EQ(late.subjectField()->text(), "RAID Office alert");
    EXPECT_TRUE(late.tempNotifBtn()->isChecked());
    EXPECT_TRUE(late.fanNotifBtn()->isChecked());
    EXPECT_TRUE(late.raidNotifBtn()->isChecked());
}

TEST_F(EmailAlertsPanelTest, TheFanBoxSwitchesTheFanMailsOffAndOn)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->fanNotifBtn()->isChecked());
    // The tag is the number of the box's notification, the same 1 that notificationState() takes
    // below for the fan mails.
    EXPECT_EQ(panel->fanNotifBtn()->property("tag").toInt(), 1);
    panel->fanNotifBtn()->click();
    panel->fanNotifBtn()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandArguments(kDrive, "Command_SetMailNotification").size() == 2; }, 10000));
    // The box starts checked, so the first click sends 0 and the second 1, in that order.
    EXPECT_EQ(commandArguments(kDrive, "Command_SetMailNotification"), std::vector<std::string>({ "Notif_Fan, 0", "Notif_Fan, 1" }));
    EXPECT_TRUE(drive()->notificationState(1));
}

TEST_F(EmailAlertsPanelTest, EachNotificationsNoticeSetsAllThreeBoxes)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    // Clears the boxes by code so that they differ from the drive, where all three mails are on.
    for (QCheckBox* box : { panel->tempNotifBtn(), panel->fanNotifBtn(), panel->raidNotifBtn() })
        box->setChecked(false);
    // One switch reply, as the drive reads it.
    drive()->Command_GetMailNotification_Result({ "Notif_Raid", "0" });
    // The reply names only the RAID mails, yet the other two boxes come back checked: the notice
    // makes the panel read all three states from the drive again.
    EXPECT_TRUE(panel->tempNotifBtn()->isChecked());
    EXPECT_TRUE(panel->fanNotifBtn()->isChecked());
    EXPECT_FALSE(panel->raidNotifBtn()->isChecked());
}

TEST_F(EmailAlertsPanelTest, TheSubjectEditWritesTheSubject)
{
    EmailAlertsPanelController* panel = startWithDemoDrive();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->subjectField()->text(), "RAID Office alert");
    panel->subjectField()->setText(QStringLiteral("Office RAID needs care"));
    emit panel->subjectField()->editingFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commandArguments(kDrive, "Command_SetMailSubject").empty(); }, 10000));
    // The subject is the command's only argument; unlike an address, it has no slot number before
    // it.
    EXPECT_EQ(commandArguments(kDrive, "Command_SetMailSubject"), std::vector<std::string>({ "Office RAID needs care" }));
}
