#pragma once

#include "Device.h"
#include "EncryptionCapableDevice.h"
#include "User.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the drive families with hardware encryption and users share (Kyroentreprise and
// TolvikFendra): the user list ("Command_GetUsers", one "GetUsersInfo" per user, answered by
// "GetUserInfo_Result") and the lock state ("Command_GetLockStatus").
//
// start() sends the Device's first questions and then "Command_GetUsers". A non-empty user list
// keeps the User objects whose ids are still listed (with their typed passwords), makes new ones
// for new ids, turns security on and asks for the lock state; an empty one turns security off and
// keeps the list and the lock state. The drive is available once the Device replies, the first
// user list and a lock state are all in.
//
// mUsers, securityIsEnabled, encryptionString, isFormating, lockedState and nextLockAction are
// observable (on change); removeAllUsers() does not announce "mUsers". Main thread only.
class EncryptedDevice : public Device, public EncryptionCapableDevice {
    Q_OBJECT
    Q_INTERFACES(EncryptionCapableDevice)
    Q_PROPERTY(QList<User*> mUsers READ mUsers WRITE setMUsers NOTIFY mUsersChanged)
    Q_PROPERTY(bool isFormating READ isFormating WRITE setIsFormating NOTIFY isFormatingChanged)
    Q_PROPERTY(QString nextLockAction READ nextLockAction WRITE setNextLockAction NOTIFY nextLockActionChanged)

public:
    ~EncryptedDevice() override;

    void start() override;

    QList<User*> mUsers() const override { return mUserList; }
    void setMUsers(const QList<User*>& users) override;
    bool securityIsEnabled() const override { return mSecurityIsEnabled; }
    // Stores the flag; while no reformat runs, also reports the matching security panel
    // ("SecurityEnabledPanel" or "SecurityDisabledPanel", securityPanelChosen) on every call.
    void setSecurityIsEnabled(bool enabled) override;
    bool isFormating() const override { return mIsFormating; }
    void setIsFormating(bool formating) override;
    QVariant encryptionString() const override;
    QVariant lockedState() const override;
    LockState lockState() const override { return mLockState; }
    // Stores the state, sets nextLockAction ("Unlock device..." when Locked, "Lock device"
    // otherwise) and counts the lock state as known.
    void setLockedState(LockState state) override;
    void updateLockedState() override;
    QString nextLockAction() const override { return mNextLockAction; }
    void setNextLockAction(const QString& action) override;
    void updateUserList() override;
    void addUser(User* user) override;
    void removeUser(User* user) override;
    void removeUserAtIndex(int index) override;
    void removeAllUsers() override;
    User* getUserAtIndex(int index) const override;
    int countUsers() const override { return int(mUserList.size()); }
    int countAdmins() const override;

    // Available when the Device replies, the first user list and a lock state are all in.
    void updateIsAvailable() override;
    bool isAvailableUsers() const { return mIsAvailableUsers; }
    bool isAvailableLockState() const { return mIsAvailableLockState; }

    // Reply handlers (called by the forwarder).
    Q_INVOKABLE void Command_GetUsers_Result(const QStringList& arguments);
    Q_INVOKABLE void GetUserInfo_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetLockStatus_Result(const QStringList& arguments);

signals:
    void mUsersChanged();
    void isFormatingChanged();
    void nextLockActionChanged();
    // For the owning controller: the security panel that the drive's security state calls for.
    void securityPanelChosen(const QString& panelId);

protected:
    // stateWithoutSecurity: the lock state of a drive that is not unlocked while its security is
    // off. Disabled also starts the drive in that state (its lock state known from creation);
    // None leaves the state unknown until the first lock-status reply or empty user list.
    EncryptedDevice(const QString& deviceId, DeviceController* controller, LockState stateWithoutSecurity,
                    QObject* parent);

private:
    // Takes the users in (children of the drive); those that left the list are deleted later.
    void adoptUsers(const QList<User*>& former);
    // Deletes user from the event loop unless it is back in the list by then.
    void releaseLater(User* user);

    QList<User*> mUserList;
    bool mSecurityIsEnabled = false;
    bool mIsFormating = false;
    bool mFirstInit = true;
    LockState mLockState = LockState::None;
    LockState mStateWithoutSecurity;
    QString mNextLockAction = QStringLiteral("");
    bool mIsAvailableUsers = false;
    bool mIsAvailableLockState = false;
};
