/*
 * Answers small questions about a drive's encryption from its model objects. The cast in
 * encryptionOf is the gate: code tests its result for null before it hands the drive on to the
 * functions that take a reference.
 */
#include "EncryptedDriveFacts.h"

#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "Models/User.h"

EncryptionCapableDevice* encryptionOf(Device* device)
{
    return qobject_cast<EncryptionCapableDevice*>(device);
}

bool isLocked(Device* device)
{
    const EncryptionCapableDevice* drive = encryptionOf(device);
    return drive && drive->lockState() == LockState::Locked;
}

bool lockStateRead(const EncryptionCapableDevice& drive)
{
    // With security on, Disabled and None both count as not yet read; with security off the state
    // does not matter.
    const LockState state = drive.lockState();
    return !drive.securityIsEnabled() || state == LockState::Locked || state == LockState::Unlocked;
}

User* firstUserNamed(const EncryptionCapableDevice& drive, const QString& name)
{
    for (User* user : drive.mUsers()) {
        if (user && user->mName() == name)
            return user;
    }
    return nullptr;
}

QString lockStateImageName(LockState state)
{
    switch (state) {
    case LockState::Locked:
        return QStringLiteral("Locked");
    case LockState::Unlocked:
        return QStringLiteral("Unlocked");
    case LockState::Disabled:
        return QStringLiteral("Disabled");
    case LockState::None:
        break;
    }
    return QString();
}
