#pragma once

#include "LockState.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QtPlugin>

class User;

// A drive with hardware encryption and user accounts. Interfaces test a drive with
// qobject_cast<EncryptionCapableDevice*> before they read its lock state or users.
//
// The users are owned by the drive; a user that leaves the list is deleted later, from the event
// loop, unless it is back in the list by then; code that keeps one across events holds it in a
// QPointer. The lock state is kept as a LockState; lockedState() and encryptionString() give the
// localised texts.
class EncryptionCapableDevice {
public:
    virtual ~EncryptionCapableDevice() = default;

    // The drive's users, in the order of the last user-list reply.
    virtual QList<User*> mUsers() const = 0;
    // Replaces the list; the drive takes the users it did not have.
    virtual void setMUsers(const QList<User*>& users) = 0;
    // Encryption is on (the last user list was not empty).
    virtual bool securityIsEnabled() const = 0;
    virtual void setSecurityIsEnabled(bool enabled) = 0;
    // A reformat or encryption change is in progress.
    virtual bool isFormating() const = 0;
    virtual void setIsFormating(bool formating) = 0;
    // The localised "Capable and enabled" or "Capable but disabled".
    virtual QVariant encryptionString() const = 0;
    // The localised lock-state text; an invalid QVariant while the state is not known.
    virtual QVariant lockedState() const = 0;
    virtual LockState lockState() const = 0;
    // Stores the state and derives nextLockAction from it.
    virtual void setLockedState(LockState state) = 0;
    // Sends "Command_GetLockStatus"; the reply updates the lock state.
    virtual void updateLockedState() = 0;
    // The localised menu text of the next lock action.
    virtual QString nextLockAction() const = 0;
    virtual void setNextLockAction(const QString& action) = 0;
    // Sends "Command_GetUsers"; the reply rebuilds the list.
    virtual void updateUserList() = 0;
    // Local list edits: they send nothing.
    virtual void addUser(User* user) = 0;
    virtual void removeUser(User* user) = 0;
    virtual void removeUserAtIndex(int index) = 0;
    virtual void removeAllUsers() = 0;
    // The user at index; null outside the list.
    virtual User* getUserAtIndex(int index) const = 0;
    virtual int countUsers() const = 0;
    virtual int countAdmins() const = 0;
};

#define EncryptionCapableDevice_iid "com.zerva.drivestead.EncryptionCapableDevice"
Q_DECLARE_INTERFACE(EncryptionCapableDevice, EncryptionCapableDevice_iid)
