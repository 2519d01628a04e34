/*
 * Gives one view of a drive's encryption state from either of two sources, chosen once at
 * construction: the model object's own properties, or answers to questions sent through a private
 * forwarder. In the second case the order matters. The user list is asked first, because whether
 * there are users decides how a lock status is read; its answer triggers the name requests and the
 * first status request. Counters of questions and answers let refreshLockState tell a fresh status
 * from one already on its way.
 */
#include "DriveEncryption.h"

#include "Device.h"
#include "DispatcherRoot.h"
#include "ForwarderDispatcherObject.h"
#include "ServiceMessaging.h"
#include "ZVNSStringAdditions.h"
#include "ZVTrace.h"

#include <QMetaMethod>
#include <QSequentialIterable>
#include <QVariant>

namespace {

// indexOfMethod also searches base classes and needs the normalised signature: no spaces and no
// parameter names.
bool answers(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

// The model keeps the encryption facts itself when it has its lock-state request and user list.
bool modelKeepsEncryption(const Device* device)
{
    return answers(device, "updateLockedState()") && device->metaObject()->indexOfProperty("mUsers") >= 0;
}

}  // namespace

// Methods and classes are matched by name at run time, so the drive classes' headers are not
// needed here, but renaming one of them changes the result without a compile error.
bool DriveEncryption::isEncryptionCapable(const Device* device)
{
    return device
        && (answers(device, "updateLockedState()") || device->inherits("Kyroentreprise")
            || device->inherits("TolvikFendra"));
}

QString DriveEncryption::lockedText() { return tr("Locked"); }
QString DriveEncryption::unlockedText() { return tr("Unlocked"); }
QString DriveEncryption::disabledText() { return tr("Disabled"); }

// The constructor makes the object a child of the device, so the next call finds it by type and a
// drive gets a single instance.
DriveEncryption* DriveEncryption::of(Device* device)
{
    if (!isEncryptionCapable(device))
        return nullptr;
    if (auto* existing = device->findChild<DriveEncryption*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new DriveEncryption(device);
}

DriveEncryption::DriveEncryption(Device* device)
    : QObject(device)
    , mDevice(device)
    , mReadsModel(modelKeepsEncryption(device))
{
    if (mReadsModel) {
        connect(device, &Device::lockedStateChanged, this, &DriveEncryption::lockedStateChanged);
        return;
    }
    // The text and the forwarder must be in place before updateUserList: send() does nothing
    // without a forwarder.
    mLockedState = disabledText();
    mForwarder = std::make_unique<ForwarderDispatcherObject>(
        *DispatcherRoot::getInstance(), toDispatcherText(device->deviceId() + QStringLiteral("_statusitem")), this);
    updateUserList();
}

// Defined here because unique_ptr needs the complete ForwarderDispatcherObject to delete it, and
// the header only declares it.
DriveEncryption::~DriveEncryption() = default;

Device* DriveEncryption::device() const
{
    return mDevice.data();
}

void DriveEncryption::send(const QString& command, const QStringList& arguments)
{
    if (!mDevice || !mForwarder)
        return;
    sendToDeviceService(mDevice->deviceId(), fromDispatcherText(mForwarder->getObjectName()), command, arguments);
}

bool DriveEncryption::securityIsEnabled() const
{
    if (mReadsModel)
        return mDevice && mDevice->securityIsEnabled();
    return mSecurityIsEnabled;
}

QString DriveEncryption::lockedState() const
{
    if (mReadsModel)
        return mDevice ? mDevice->lockedState().toString() : QString();
    return mLockedState;
}

QString DriveEncryption::nextLockAction() const
{
    if (mReadsModel && mDevice && mDevice->metaObject()->indexOfProperty("nextLockAction") >= 0)
        return mDevice->property("nextLockAction").toString();
    // Only the exact localised "Locked" text offers unlocking; "Disabled" and an unknown, empty
    // state both give "Lock device".
    return lockedState() == lockedText() ? tr("Unlock device...") : tr("Lock device");
}

std::optional<int> DriveEncryption::userIdForName(const QString& name) const
{
    if (!mReadsModel) {
        for (const User& user : mUsers) {
            if (user.name == name)
                return user.userId;
        }
        return std::nullopt;
    }
    if (!mDevice)
        return std::nullopt;
    // The list is read through the meta-object system, element by element as QObject, so its
    // concrete type need not be known. A property that is no sequence gives no id.
    const QVariant users = mDevice->property("mUsers");
    if (!users.canConvert<QSequentialIterable>())
        return std::nullopt;
    for (const QVariant& element : users.value<QSequentialIterable>()) {
        const QObject* user = element.value<QObject*>();
        if (user && user->property("mName").toString() == name)
            return user->property("userId").toInt();
    }
    return std::nullopt;
}

void DriveEncryption::updateLockedState()
{
    if (mReadsModel) {
        if (mDevice)
            QMetaObject::invokeMethod(mDevice, "updateLockedState");
        return;
    }
    // Each question is counted, as answers are matched to questions by their order alone.
    ++mLockStatusAsked;
    send(QStringLiteral("Command_GetLockStatus"));
}

void DriveEncryption::refreshLockState()
{
    if (mReadsModel)
        return;
    // Until the users are known the lock-state answer cannot be read; their answer asks for it.
    if (!mUsersKnown)
        return;
    // With 3 questions asked and 2 answered, the new question is the 4th and mFreshAnswer becomes
    // 4. The 3rd answer may still change the text, but only the 4th makes the state known again.
    // mFreshAnswer is set after updateLockedState because that call raises the count.
    mLockStateKnown = false;
    updateLockedState();
    // Answers to earlier questions still on their way do not count.
    mFreshAnswer = mLockStatusAsked;
}

void DriveEncryption::updateUserList()
{
    if (mReadsModel) {
        if (mDevice && answers(mDevice, "updateUserList()"))
            QMetaObject::invokeMethod(mDevice, "updateUserList");
        return;
    }
    send(QStringLiteral("Command_GetUsers"));
}

void DriveEncryption::updateDiskNumber()
{
    if (mDevice)
        mDevice->updateDiskNumber();
}

void DriveEncryption::setLockedState(const QString& state)
{
    // An unchanged text emits nothing, which is why the first status answer needs its own signal
    // below.
    if (state == mLockedState)
        return;
    mLockedState = state;
    emit lockedStateChanged();
}

void DriveEncryption::Command_GetUsers_Result(const QStringList& arguments)
{
    // Set for an empty list too: from here on refreshLockState may ask for the status.
    mUsersKnown = true;
    if (arguments.isEmpty()) {
        // No users: security is off; the list and the lock-state text stay as they are.
        mSecurityIsEnabled = false;
        // No status question follows in this branch, so observers waiting for the first state are
        // told here, once.
        if (!mLockStateKnown) {
            mLockStateKnown = true;
            emit lockedStateChanged();
        }
        return;
    }
    QList<User> users;
    for (const QString& idText : arguments) {
        // Names already known carry over while they are asked for again. If user 1 is known as
        // "ann" and the answer lists 1 and 2, user 1 keeps "ann" and user 2 has an empty name
        // until GetUserInfo_Result arrives.
        User user { intValue(idText), QString() };
        for (const User& known : mUsers) {
            if (known.userId == user.userId)
                user.name = known.name;
        }
        users.append(user);
        send(QStringLiteral("GetUsersInfo"), { idText });
    }
    mUsers = users;
    // Must be set before the status answer is read, or a locked drive would show as "Disabled".
    mSecurityIsEnabled = true;
    updateLockedState();
}

// Element 0 is the user id and element 2 the name; an id that is no longer in the list is ignored.
void DriveEncryption::GetUserInfo_Result(const QStringList& arguments)
{
    if (!replyHasElements("GetUserInfo_Result", arguments, 3))
        return;
    const int userId = intValue(arguments.at(0));
    for (User& user : mUsers) {
        if (user.userId == userId) {
            user.name = arguments.at(2);
            return;
        }
    }
}

void DriveEncryption::Command_GetLockStatus_Result(const QStringList& arguments)
{
    // Counted before the check, so that an unreadable answer still uses up its question and the
    // later ones stay matched.
    ++mLockStatusAnswered;
    if (!replyHasElements("Command_GetLockStatus_Result", arguments, 1))
        return;
    const bool firstAnswer = !mLockStateKnown && mLockStatusAnswered >= mFreshAnswer;
    if (firstAnswer)
        mLockStateKnown = true;
    // A status of 0 is "Unlocked" whatever the security setting; a nonzero one means "Locked" only
    // when the drive has users.
    const QString state = intValue(arguments.at(0)) == 0 ? unlockedText()
                        : mSecurityIsEnabled            ? lockedText()
                                                        : disabledText();
    // The first answer is thus signalled exactly once: here if the text stays the same, by
    // setLockedState if it changes.
    if (firstAnswer && state == mLockedState)
        emit lockedStateChanged();  // observers waiting for the first answer hear it
    setLockedState(state);
}
