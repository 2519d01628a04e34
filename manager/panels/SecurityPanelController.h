#pragma once

#include "Controllers/DeviceController.h"
#include "PanelController.h"

#include <QString>

class EncryptedDevice;
class User;

// Base of the panels of a drive's encryption tab: finds the drive's users and starts the
// formatting that turns encryption on or resets the drive.
//
// The formatting starts in the drive's "SecurityFormatingPanel": it is shown
// (setSecurityPanelWithID), handed the administrator (setMNewAdmin) and started
// (beginFormatingProcess); formatingRequested(admin) is emitted in any case. A new administrator
// is a child of the formatting panel (of this panel without one).
class SecurityPanelController : public PanelController {
    Q_OBJECT
public:
    // The drive as an encrypted drive; null for another kind or without drive.
    EncryptedDevice* encryptedDevice() const;

    // The first of the drive's users named login; null when none.
    User* getUserWithLogin(const QString& login) const;
    // True when index is inside the list, that user is an administrator and the drive has fewer
    // than two administrators.
    bool userAtIndexIsLastAdmin(int index) const;
    // Starts the formatting with a new administrator login / password.
    void formatDeviceWithAdminName(const QString& login, const QString& password);
    // Starts the formatting with user, an administrator whose password the drive confirmed.
    void resetSelectedDeviceWithUser(User* user);

signals:
    void formatingRequested(User* admin);

protected:
    SecurityPanelController(DeviceController* controller, const QString& panelId, QObject* parent = nullptr);

private:
    // True when the drive has a formatting panel, which then has the run.
    bool startFormatingWith(User* admin);
};
