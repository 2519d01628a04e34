// DriveEncryption reading a drive whose model object keeps the encryption facts itself (the
// device model's encryption family: lockedState, nextLockAction, securityIsEnabled, mUsers,
// updateLockedState and updateUserList).

#include "Device.h"
#include "DriveEncryption.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Checks that DriveEncryption passes on what a Device knows about its own encryption. The model
// device offers its facts through virtual overrides, properties and invokable methods, and its
// users are objects with an id and a name. The test changes the device, reads the result through
// the object that DriveEncryption::of returns, and counts the update requests that come back to
// the device. A plain Device, or none, yields no such object.
class ModelUser : public QObject {
    Q_OBJECT
    Q_PROPERTY(int userId MEMBER userId)
    Q_PROPERTY(QString mName MEMBER mName)
public:
    ModelUser(int id, const QString& name, QObject* parent) : QObject(parent), userId(id), mName(name) {}
    int userId;
    QString mName;
};

class ModelEncryptedDevice : public Device {
    Q_OBJECT
    Q_PROPERTY(QList<ModelUser*> mUsers READ mUsers)
    Q_PROPERTY(QString nextLockAction READ nextLockAction)
public:
    explicit ModelEncryptedDevice(const QString& id) : Device(id, nullptr) {}

    QVariant lockedState() const override { return mState; }
    bool securityIsEnabled() const override { return true; }
    QList<ModelUser*> mUsers() const { return mUserList; }
    // The test compares with this exact text, so a next action worked out from the lock state
    // would not match.
    QString nextLockAction() const { return QStringLiteral("model's own action"); }
    // Only counts: the state does not change, so a request and a state change can be tested apart.
    Q_INVOKABLE void updateLockedState() { ++lockStateRequests; }
    Q_INVOKABLE void updateUserList() { ++userListRequests; }

    void setState(const QString& state)
    {
        // Stored before the signal goes out, so that a slot reading lockedState() already gets the
        // new value.
        mState = state;
        emit lockedStateChanged();
    }

    QList<ModelUser*> mUserList;
    QString mState = QStringLiteral("Disabled");
    int lockStateRequests = 0;
    int userListRequests = 0;
};

}  // namespace

TEST(DriveEncryptionModelTest, TheFactsComeFromTheModelWhenItKeepsThem)
{
    ModelEncryptedDevice device(QStringLiteral("m1"));
    // The device is the parent of both users and deletes them with itself.
    device.mUserList = { new ModelUser(4, QStringLiteral("alice"), &device), new ModelUser(9, QStringLiteral("bob"), &device) };
    DriveEncryption* encryption = DriveEncryption::of(&device);
    ASSERT_NE(encryption, nullptr);
    EXPECT_EQ(DriveEncryption::of(&device), encryption) << "one per drive";
    EXPECT_TRUE(encryption->readsModel());
    EXPECT_TRUE(encryption->lockStateKnown());
    EXPECT_TRUE(encryption->securityIsEnabled());
    EXPECT_EQ(encryption->nextLockAction(), QStringLiteral("model's own action"));
    // The name must match in case too: "bob" gives 9, while "Bob" gives no id.
    EXPECT_EQ(encryption->userIdForName(QStringLiteral("bob")), std::optional<int>(9));
    EXPECT_EQ(encryption->userIdForName(QStringLiteral("Bob")), std::nullopt);

    QSignalSpy changed(encryption, &DriveEncryption::lockedStateChanged);
    device.setState(DriveEncryption::lockedText());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(encryption->lockedState(), DriveEncryption::lockedText());

    // Two calls but one expected request: updateLockedState() reaches the device,
    // refreshLockState() does not, so the count stays at 1.
    encryption->updateLockedState();
    encryption->refreshLockState();  // the model's state is always current: nothing asked
    encryption->updateUserList();
    EXPECT_EQ(device.lockStateRequests, 1);
    EXPECT_EQ(device.userListRequests, 1);
}

TEST(DriveEncryptionModelTest, ADriveWithoutEncryptionHasNone)
{
    Device plain(QStringLiteral("p1"), nullptr);
    EXPECT_EQ(DriveEncryption::of(&plain), nullptr);
    EXPECT_EQ(DriveEncryption::of(nullptr), nullptr);
}

#include "DriveEncryptionModelTest.moc"
