/*
 * Keeps a form of mail addresses, a subject and notification boxes in step with a USB3Entreprise
 * drive, in both directions. Drive signals lead to the show methods, which fill the widgets; user
 * edits lead to slotEdited, changeNotificationState and the subject handler, which call the
 * drive's setters. The two directions stay apart because the handlers listen to signals of user
 * action, not to ones that programmatic updates raise. Slots are numbered from 1 in the panel but
 * from 0 at the drive.
 */
#include "EmailAlertsPanelController.h"

#include "ui_EmailAlertsView.h"

#include "Controllers/DeviceController.h"
#include "Models/USB3Entreprise.h"
#include "manager/PanelIds.h"
#include "manager/views/EmailAlertItem.h"
#include "manager/views/EmailSlot.h"
#include "manager/views/ItemCollectionView.h"

EmailAlertsPanelController::EmailAlertsPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kEmailAlerts, parent)
    , mUi(std::make_unique<Ui::EmailAlertsView>())
    , mDrive(controller ? qobject_cast<USB3Entreprise*>(controller->mDevice()) : nullptr)
{
    mUi->setupUi(view());
    mUi->emailsView->setItemFactory([](const QVariant& slot) { return new EmailAlertItem(qvariant_cast<EmailSlot*>(slot)); });
    for (int n = 0; n < kSlotCount; ++n)
        addSlot();
    // The clicked signal is used rather than toggled, because setChecked in showNotifications
    // raises toggled and would send the drive's own state back to it.
    for (QCheckBox* box : { mUi->tempNotifBtn, mUi->fanNotifBtn, mUi->raidNotifBtn })
        connect(box, &QCheckBox::clicked, this, [this, box] { changeNotificationState(box); });
    // editingFinished also fires when the field merely loses focus, so the comparison keeps
    // unchanged text from being sent.
    connect(mUi->subjectField, &QLineEdit::editingFinished, this, [this] {
        if (mDrive && mUi->subjectField->text() != mDrive->emailSubject())
            mDrive->setEmailSubject(mUi->subjectField->text());
    });
    if (mDrive) {
        connect(mDrive, &USB3Entreprise::emailsChanged, this, &EmailAlertsPanelController::showDriveEmails);
        connect(mDrive, &USB3Entreprise::notificationsChanged, this, &EmailAlertsPanelController::showNotifications);
        connect(mDrive, &USB3Entreprise::emailSubjectChanged, this, &EmailAlertsPanelController::showSubject);
    }
    // The drive may have read its settings before this panel was made.
    showDriveEmails();
    showNotifications();
    showSubject();
}

EmailAlertsPanelController::~EmailAlertsPanelController() = default;

ItemCollectionView* EmailAlertsPanelController::emailsView() const { return mUi->emailsView; }
QLineEdit* EmailAlertsPanelController::subjectField() const { return mUi->subjectField; }
QCheckBox* EmailAlertsPanelController::tempNotifBtn() const { return mUi->tempNotifBtn; }
QCheckBox* EmailAlertsPanelController::fanNotifBtn() const { return mUi->fanNotifBtn; }
QCheckBox* EmailAlertsPanelController::raidNotifBtn() const { return mUi->raidNotifBtn; }

void EmailAlertsPanelController::addSlot()
{
    // The number follows from the current count: the first slot gets 1, the fifth gets 5. The
    // panel is the parent and deletes the slots.
    auto* slot = new EmailSlot(int(mEmails.size()) + 1, this);
    connect(slot, &EmailSlot::emailEdited, this, [this, slot] { slotEdited(slot); });
    mEmails << slot;
    QVariantList content;
    for (EmailSlot* shown : mEmails)
        content << QVariant::fromValue(shown);
    if (view())
        mUi->emailsView->setContent(content);
    emit emailsChanged();
}

void EmailAlertsPanelController::showDriveEmails()
{
    if (!mDrive)
        return;
    const QStringList addresses = mDrive->emails();
    for (int i = 0; i < addresses.size(); ++i) {
        // With five slots and seven addresses, i = 5 and i = 6 each add one slot. Since i grows by
        // one, a single addSlot is enough to make at(i) valid.
        if (i >= mEmails.size())
            addSlot();
        EmailSlot* slot = mEmails.at(i);
        slot->setIndex(i + 1);
        slot->setEmail(addresses.at(i));
    }
}

void EmailAlertsPanelController::showNotifications()
{
    if (!mDrive || !view())
        return;
    // The numbers must match the tag properties of the boxes, which changeNotificationState uses
    // for the way back.
    mUi->tempNotifBtn->setChecked(mDrive->notificationState(0));
    mUi->fanNotifBtn->setChecked(mDrive->notificationState(1));
    mUi->raidNotifBtn->setChecked(mDrive->notificationState(2));
}

void EmailAlertsPanelController::showSubject()
{
    // Equal text is left alone because setText would move the cursor and clear the undo history.
    if (mDrive && view() && mUi->subjectField->text() != mDrive->emailSubject())
        mUi->subjectField->setText(mDrive->emailSubject());
}

void EmailAlertsPanelController::slotEdited(EmailSlot* slot)
{
    // Slot 1 writes the drive's address 0, the reverse of the i + 1 in showDriveEmails.
    if (mDrive)
        mDrive->setEmailAtIndex(slot->email(), slot->index() - 1);
}

void EmailAlertsPanelController::changeNotificationState(QCheckBox* box)
{
    // When clicked arrives the box already has its new state, so it is sent as is. A box without a
    // tag would read as 0, the temperature switch.
    if (mDrive && box)
        mDrive->setNotificationToState(box->property("tag").toInt(), box->checkState() == Qt::Checked);
}
