#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Device;
class ForwarderDispatcherObject;

// The encryption facts of one drive that the status item reads (security on, lock state, next
// lock action, the drive's users) and the refreshes it asks for.
//
// When the drive's model object keeps these itself (it answers updateLockedState and has the
// "mUsers" list), this object reads them from it and relays its lock-state signal. Otherwise it
// keeps them by asking the device service on its own forwarder "<device id>_statusitem":
// "Command_GetUsers" with one "GetUsersInfo" per user, and "Command_GetLockStatus"; it starts
// with the lock state "Disabled" and asks at creation. It lives as a child of its Device.
// Main thread only.
class DriveEncryption : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lockedState READ lockedState NOTIFY lockedStateChanged)

public:
    // The drive's encryption facts, created on first use; null for a drive without encryption.
    static DriveEncryption* of(Device* device);
    // True when the drive's family has hardware encryption.
    static bool isEncryptionCapable(const Device* device);

    // The localised lock-state texts, as compared everywhere.
    static QString lockedText();
    static QString unlockedText();
    static QString disabledText();

    ~DriveEncryption() override;

    Device* device() const;
    bool securityIsEnabled() const;
    // "Locked", "Unlocked", "Disabled" (localised), or the empty text when unknown.
    QString lockedState() const;
    // "Unlock device..." while locked, "Lock device" otherwise (localised).
    QString nextLockAction() const;
    // The id of the drive's first user named exactly name (case-sensitive); none when no user has it.
    std::optional<int> userIdForName(const QString& name) const;

    // Ask the drive again; the answers arrive later.
    void updateLockedState();
    // When this object keeps the facts itself: forgets that the lock state is known and asks for it,
    // so that a decision waiting for lockStateKnown() takes the drive's present state.
    void refreshLockState();
    void updateUserList();
    void updateDiskNumber();
    // False until the drive's lock state has been read once (always true when the model keeps it).
    bool lockStateKnown() const { return mReadsModel || mLockStateKnown; }
    // True when the facts come from the model object rather than from this object's own questions.
    bool readsModel() const { return mReadsModel; }

    // Answers to this object's own questions (called by its forwarder).
    Q_INVOKABLE void Command_GetUsers_Result(const QStringList& arguments);
    Q_INVOKABLE void GetUserInfo_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetLockStatus_Result(const QStringList& arguments);

signals:
    void lockedStateChanged();

private:
    explicit DriveEncryption(Device* device);
    void send(const QString& command, const QStringList& arguments = {});
    void setLockedState(const QString& state);

    struct User {
        int userId = 0;
        QString name;
    };

    QPointer<Device> mDevice;
    bool mReadsModel = false;
    std::unique_ptr<ForwarderDispatcherObject> mForwarder;
    QList<User> mUsers;
    bool mSecurityIsEnabled = false;
    QString mLockedState;
    bool mLockStateKnown = false;
    bool mUsersKnown = false;
    // Lock-status questions asked and answered (answers come in order), and the answer that
    // makes the state known again after refreshLockState().
    int mLockStatusAsked = 0;
    int mLockStatusAnswered = 0;
    int mFreshAnswer = 0;
};
