#pragma once

#include "PanelController.h"

#include <QList>
#include <QPointer>

#include <memory>

class EmailSlot;
class ItemCollectionView;
class QCheckBox;
class QLineEdit;
class USB3Entreprise;

namespace Ui {
class EmailAlertsView;
}

// The e-mail alerts panel of a drive with "AlertFeatures": five address slots (numbered from 1),
// the subject, and three check boxes for the mail switches, tagged with the switch number (0
// temperature, 1 fan, 2 RAID, the "tag" property).
//
// The panel shows the drive's addresses, subject and switches from creation on and follows their
// changes; a drive list longer than the panel's adds slots, a shorter one leaves the extra slots.
// What comes from the drive is never written back: only the user's edit of a slot sends
// "Command_SetEmailAddress" [slot - 1, address], a click on a box "Command_SetMailNotification",
// the end of a subject edit "Command_SetMailSubject" (when it changed), all through the drive.
// Main thread only.
class EmailAlertsPanelController : public PanelController {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 5;

    explicit EmailAlertsPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~EmailAlertsPanelController() override;

    // The slots shown, in order.
    QList<EmailSlot*> emails() const { return mEmails; }
    // A check box was clicked: its switch (tag) to its state.
    void changeNotificationState(QCheckBox* box);

    ItemCollectionView* emailsView() const;
    QLineEdit* subjectField() const;
    QCheckBox* tempNotifBtn() const;
    QCheckBox* fanNotifBtn() const;
    QCheckBox* raidNotifBtn() const;

signals:
    void emailsChanged();

private:
    void addSlot();
    void showDriveEmails();
    void showNotifications();
    void showSubject();
    void slotEdited(EmailSlot* slot);

    std::unique_ptr<Ui::EmailAlertsView> mUi;
    QPointer<USB3Entreprise> mDrive;
    QList<EmailSlot*> mEmails;
};
