#include "SecurityPanelController.h"

#include "DeviceController.h"
#include "DeviceControllerKZR.h"
#include "EncryptedDevice.h"
#include "PanelIds.h"
#include "User.h"
#include "ZVNSArrayAdditions.h"
#include "ZVTrace.h"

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
    return user && user->isAdmin() && drive->countAdmins() < 2;
}

void SecurityPanelController::formatDeviceWithAdminName(const QString& login, const QString& password)
{
    auto* controller = qobject_cast<DeviceControllerKZR*>(mDeviceController());
    PanelController* formating = controller ? controller->getPanelWithId(PanelIds::kSecurityFormating) : nullptr;
    startFormatingWith(new User(login, password, true, formating ? static_cast<QObject*>(formating) : this));
}

void SecurityPanelController::resetSelectedDeviceWithUser(User* user)
{
    if (user)
        startFormatingWith(user);
}

void SecurityPanelController::startFormatingWith(User* admin)
{
    auto* controller = qobject_cast<DeviceControllerKZR*>(mDeviceController());
    PanelController* formating = controller ? controller->getPanelWithId(PanelIds::kSecurityFormating) : nullptr;
    if (formating) {
        controller->setSecurityPanelWithID(PanelIds::kSecurityFormating);
        if (!QMetaObject::invokeMethod(formating, "setMNewAdmin", Q_ARG(User*, admin))
            || !QMetaObject::invokeMethod(formating, "beginFormatingProcess"))
            ZVTrace("The formatting panel does not start a formatting");
    } else {
        ZVTrace("No formatting panel for this drive");
    }
    emit formatingRequested(admin);
}
