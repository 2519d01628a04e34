/*
 * Keeps a drive's users, security flag and lock state in step with its replies. A non-empty user
 * list leads to one details request per user and then a lock-status request, and the handlers
 * store what comes back. Edits of the list go through adoptUsers(), which settles who owns each
 * user and schedules the deletion of those that left. The handlers for the user list and the lock
 * status also raise the flags that updateIsAvailable() combines with the base replies.
 */
#include "EncryptedDevice.h"

#include "DeviceReply.h"
#include "ObservableField.h"
#include "User.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <QPointer>

using observable_field::store;

namespace {

// Neither format is exact, so longer replies pass; the counts cover the highest position each
// handler reads, 2 and 0.
constexpr ReplyFormat kUserInfoReply { "GetUserInfo_Result", 3 };
constexpr ReplyFormat kLockStatusReply { "Command_GetLockStatus_Result", 1 };

}  // namespace

EncryptedDevice::EncryptedDevice(const QString& deviceId, DeviceController* controller, LockState stateWithoutSecurity,
                                 QObject* parent)
    : Device(deviceId, controller, parent)
    , mStateWithoutSecurity(stateWithoutSecurity)
{
    // During construction this call runs the class's own setLockedState(), not an override further
    // down.
    if (stateWithoutSecurity != LockState::None)
        setLockedState(stateWithoutSecurity);
}

EncryptedDevice::~EncryptedDevice()
{
    // The users go before the Device clean-up; their passwords are wiped as they go.
    const QList<User*> users = mUserList;
    // Cleared before the deletions, so nothing that runs during them finds a deleted user in the
    // list.
    mUserList.clear();
    for (User* user : users) {
        // A user with another parent belongs to that object and is left alone.
        if (user && user->parent() == this)
            delete user;
    }
}

void EncryptedDevice::start()
{
    Device::start();
    sendCommand(QStringLiteral("Command_GetUsers"));
}

// --- Users ---

void EncryptedDevice::adoptUsers(const QList<User*>& former)
{
    // The member must already hold the new list here, because both loops compare against it.
    for (User* user : std::as_const(mUserList)) {
        if (user && user->parent() != this)
            user->setParent(this);
    }
    for (User* user : former) {
        // A former user given to another parent meanwhile is no longer the drive's to delete.
        if (user && user->parent() == this && !mUserList.contains(user))
            releaseLater(user);
    }
}

void EncryptedDevice::releaseLater(User* user)
{
    // Someone may still hold a user that left the list during this event, or put it back: it goes
    // from the event loop (as with deleteLater) only if it is still out of the list by then.
    auto* reaper = new QObject;
    // The lambda runs when reaper is destroyed, in the event loop. Having the drive as context
    // drops the connection if the drive goes first, and the QPointer turns null if the user is
    // deleted some other way, so neither is touched after its end.
    connect(reaper, &QObject::destroyed, this, [this, leaving = QPointer<User>(user)] {
        if (leaving && leaving->parent() == this && !mUserList.contains(leaving.data()))
            delete leaving.data();
    });
    reaper->deleteLater();
}

void EncryptedDevice::setMUsers(const QList<User*>& users)
{
    // Keeps the users that drop out reachable for adoptUsers() once the member is replaced.
    const QList<User*> former = mUserList;
    mUserList = users;
    mUserList.removeAll(nullptr);
    adoptUsers(former);
    emit mUsersChanged();
}

void EncryptedDevice::addUser(User* user)
{
    if (!user)
        return;
    mUserList.append(user);
    // Nothing left the list, so there are no former users to release.
    adoptUsers({});
    emit mUsersChanged();
}

// Takes out every entry for the user, and signals even when there was none.
void EncryptedDevice::removeUser(User* user)
{
    const QList<User*> former = mUserList;
    mUserList.removeAll(user);
    adoptUsers(former);
    emit mUsersChanged();
}

void EncryptedDevice::removeUserAtIndex(int index)
{
    if (index < 0 || index >= mUserList.size()) {
        ZVTrace("removeUserAtIndex: no user at %d", index);
        return;
    }
    const QList<User*> former = mUserList;
    // Drops a single entry; a user listed twice is still found by adoptUsers() and stays alive.
    mUserList.removeAt(index);
    adoptUsers(former);
    emit mUsersChanged();
}

void EncryptedDevice::removeAllUsers()
{
    const QList<User*> former = mUserList;
    mUserList.clear();
    adoptUsers(former);
}

User* EncryptedDevice::getUserAtIndex(int index) const
{
    return index >= 0 && index < mUserList.size() ? mUserList.at(index) : nullptr;
}

int EncryptedDevice::countAdmins() const
{
    int admins = 0;
    // Entries are used without a null check because setMUsers() and addUser() keep null out of the
    // list.
    for (const User* user : mUserList)
        admins += user->isAdmin() ? 1 : 0;
    return admins;
}

// --- Security and lock state ---

void EncryptedDevice::setSecurityIsEnabled(bool enabled)
{
    const bool changed = enabled != mSecurityIsEnabled;
    mSecurityIsEnabled = enabled;
    if (!mIsFormating)
        emit securityPanelChosen(enabled ? QStringLiteral("SecurityEnabledPanel") : QStringLiteral("SecurityDisabledPanel"));
    if (changed) {
        emit securityIsEnabledChanged();
        emit encryptionStringChanged();
    }
}

void EncryptedDevice::setIsFormating(bool formating)
{
    store(this, mIsFormating, formating, &EncryptedDevice::isFormatingChanged);
}

QVariant EncryptedDevice::encryptionString() const
{
    return mSecurityIsEnabled ? tr("Capable and enabled") : tr("Capable but disabled");
}

QVariant EncryptedDevice::lockedState() const
{
    const QString text = lockStateText(mLockState);
    return text.isNull() ? QVariant() : QVariant(text);
}

void EncryptedDevice::setLockedState(LockState state)
{
    if (state != mLockState) {
        mLockState = state;
        emit lockedStateChanged();
    }
    // Runs for an unchanged state too, so a text put in through setNextLockAction() gives way to
    // the one the state calls for.
    setNextLockAction(nextLockActionText(state));
    mIsAvailableLockState = true;
}

void EncryptedDevice::setNextLockAction(const QString& action)
{
    store(this, mNextLockAction, action, &EncryptedDevice::nextLockActionChanged);
}

void EncryptedDevice::updateLockedState() { sendCommand(QStringLiteral("Command_GetLockStatus")); }

void EncryptedDevice::updateUserList() { sendCommand(QStringLiteral("Command_GetUsers")); }

void EncryptedDevice::updateIsAvailable()
{
    setIsAvailable(baseRepliesArrived() && mIsAvailableUsers && mIsAvailableLockState);
}

// --- Replies ---

void EncryptedDevice::Command_GetUsers_Result(const QStringList& arguments)
{
    // No lock status is requested on this path, so the lock state is counted as known here;
    // otherwise availability would wait for an answer nobody asked for.
    if (arguments.isEmpty()) {
        ZVTrace("No users on this device");
        setSecurityIsEnabled(false);
        mIsAvailableUsers = true;
        mIsAvailableLockState = true;
        updateIsAvailable();
        return;
    }
    // The users still listed stay the same objects, with what the session typed for them.
    QList<User*> users;
    // The new list is built aside in the order of the reply, while mUserList still serves the
    // search for known ids.
    for (const QString& idText : arguments) {
        const int id = intValue(idText);
        bool known = false;
        for (User* user : std::as_const(mUserList)) {
            if (user->userId() == id) {
                users.append(user);
                known = true;
            }
        }
        if (!known)
            users.append(new User(id, this));
        sendCommand(QStringLiteral("GetUsersInfo"), { idText });
    }
    setMUsers(users);
    // Must come before the lock-status request is answered: that handler reads the flag to choose
    // between Locked and mStateWithoutSecurity.
    setSecurityIsEnabled(true);
    updateLockedState();
    // After the first list, availability is recomputed by the lock-status reply requested above.
    if (mFirstInit) {
        mIsAvailableUsers = true;
        updateIsAvailable();
        mFirstInit = false;
    }
}

// Reads id, admin flag and name: "7", "1", "Guest" names user 7 and makes it an admin. An id that
// is not listed changes nothing.
void EncryptedDevice::GetUserInfo_Result(const QStringList& arguments)
{
    if (!DeviceReply(kUserInfoReply, arguments).succeeded())
        return;
    const int id = intValue(arguments.at(0));
    for (User* user : std::as_const(mUserList)) {
        if (user->userId() == id) {
            user->setMName(arguments.at(2));
            user->setIsAdmin(intValue(arguments.at(1)) != 0);
            return;
        }
    }
}

void EncryptedDevice::Command_GetLockStatus_Result(const QStringList& arguments)
{
    if (!DeviceReply(kLockStatusReply, arguments).succeeded())
        return;
    // Code 2, for example, gives Locked with security on; with security off it gives the
    // constructor's state, which is Disabled for a Kyroentreprise.
    if (intValue(arguments.at(0)) == 0)
        setLockedState(LockState::Unlocked);
    else
        setLockedState(mSecurityIsEnabled ? LockState::Locked : mStateWithoutSecurity);
    updateIsAvailable();
}
