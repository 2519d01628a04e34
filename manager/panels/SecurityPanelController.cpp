/*
 * Finds users in the encrypted drive's list and starts a formatting run with a given
 * administrator. Both public ways in, a new login with password or an existing user, meet in
 * startFormatingWith, which looks up the formatting panel through the drive's controller and hands
 * the user over. Its result tells the caller whether a panel was found, and so who becomes the
 * parent of a newly created user.
 */
#include "SecurityPanelController.h"

#include "Controllers/DeviceController.h"
#include "FormatingPanelController.h"
#include "Models/EncryptedDevice.h"
#include "Models/User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSArrayAdditions.h"
#include "manager/DeviceControllerKZR.h"
#include "manager/PanelIds.h"

SecurityPanelController::SecurityPanelController(DeviceController* controller, const QString& panelId, QObject* parent)
    : PanelController(controller, panelId, parent)
{
}

EncryptedDevice* SecurityPanelController::encryptedDevice() const
{
    return mDeviceController() ? qobject_cast<EncryptedDevice*>(mDeviceController()->mDevice()) : nullptr;
}

User* SecurityPanelController::getUserWithLogin(const QString& login) const
{
    const EncryptedDevice* drive = encryptedDevice();
    return drive ? firstObjectWithValue(drive->mUsers(), login, QStringLiteral("mName")) : nullptr;
}

bool SecurityPanelController::userAtIndexIsLastAdmin(int index) const
{
    const EncryptedDevice* drive = encryptedDevice();
    const User* user = drive ? drive->getUserAtIndex(index) : nullptr;
    // The user must itself be an administrator: with one administrator on the drive, that row
    // gives true and an ordinary user's row gives false.
    return user && user->isAdmin() && drive->countAdmins() < 2;
}

void SecurityPanelController::formatDeviceWithAdminName(const QString& login, const QString& password)
{
    // Without parent: the formatting panel takes it, or it is this panel's when there is none.
    auto* admin = new User(login, password, true);
    // formatingRequested has already been emitted when this returns, so a new user still has no
    // parent while the signal's receivers run if no panel was found.
    if (!startFormatingWith(admin))
        admin->setParent(this);
}

void SecurityPanelController::resetSelectedDeviceWithUser(User* user)
{
    if (user)
        startFormatingWith(user);
}

bool SecurityPanelController::startFormatingWith(User* admin)
{
    auto* controller = qobject_cast<DeviceControllerKZR*>(mDeviceController());
    auto* formating = controller ? qobject_cast<FormatingPanelController*>(controller->getPanelWithId(PanelIds::kSecurityFormating)) : nullptr;
    if (formating) {
        // The administrator is set before the start because beginFormatingProcess takes no
        // argument.
        controller->setSecurityPanelWithID(PanelIds::kSecurityFormating);
        formating->setMNewAdmin(admin);
        formating->beginFormatingProcess();
    } else {
        ZVTrace("No formatting panel for this drive");
    }
    emit formatingRequested(admin);
    return formating != nullptr;
}
