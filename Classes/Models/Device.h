#pragma once

#include "Event.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class DeviceController;
class ForwarderDispatcherObject;

// One connected drive, filled in by commands to the device service; base class of every drive
// family.
//
// Two-phase start: the constructor registers the drive's forwarder ("<deviceId>_client") in the
// process's client root; start() then sends the first questions (name, features, button state; a
// family adds its own). The replies arrive through the forwarder, in any order, at the
// Q_INVOKABLE Command_..._Result handlers; name → disk number and features → events →
// information follow as a chain. The drive is available once its name, features, events,
// information and disk-number replies have all arrived (updateIsAvailable, which a family may
// widen); it reports that on every re-evaluation.
//
// The drive never calls its controller: what the controller keeps (availability, the button
// state, the panels built from the features) leaves the drive as signals, which the owning
// DeviceController connects.
//
// Every field is observable (NOTIFY on change); selfChanged() is emitted whenever the name or the
// model changes. A null text means unset. Main thread only.
class Device : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString serial READ serial WRITE setSerial NOTIFY serialChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString devicePath READ devicePath WRITE setDevicePath NOTIFY devicePathChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString capacity READ capacity WRITE setCapacity NOTIFY capacityChanged)
    Q_PROPERTY(QString connection READ connection WRITE setConnection NOTIFY connectionChanged)
    Q_PROPERTY(QString BSDName READ BSDName WRITE setBSDName NOTIFY BSDNameChanged)
    Q_PROPERTY(QImage productIcon READ productIcon WRITE setProductIcon NOTIFY productIconChanged)
    Q_PROPERTY(QImage mirroredProductIcon READ mirroredProductIcon WRITE setMirroredProductIcon NOTIFY mirroredProductIconChanged)
    Q_PROPERTY(QList<Event*> mEvents READ mEvents WRITE setMEvents NOTIFY mEventsChanged)
    Q_PROPERTY(QStringList features READ features WRITE setFeatures NOTIFY featuresChanged)
    Q_PROPERTY(bool nameIsEditable READ nameIsEditable CONSTANT)
    Q_PROPERTY(bool securityIsEnabled READ securityIsEnabled NOTIFY securityIsEnabledChanged)
    Q_PROPERTY(QVariant lockedState READ lockedState NOTIFY lockedStateChanged)
    Q_PROPERTY(QVariant encryptionString READ encryptionString NOTIFY encryptionStringChanged)

public:
    // Registers the drive's forwarder; sends nothing (see start()). controller is not owned.
    Device(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
    // Deletes the forwarder (out of the client root) and the events.
    ~Device() override;

    // Starts the first initialisation: "Command_GetDeviceName", "Command_GetDeviceFeatures",
    // "Command_GetDeviceButtonState", in that order. A family that asks more first calls this.
    virtual void start();

    QString deviceId() const { return mDeviceId; }
    QString serial() const { return mSerial; }
    QString name() const { return mName; }
    QString devicePath() const { return mDevicePath; }
    QString model() const { return mModel; }
    QString capacity() const { return mCapacity; }
    QString connection() const { return mConnection; }
    QString BSDName() const { return mBSDName; }
    QImage productIcon() const { return mProductIcon; }
    QImage mirroredProductIcon() const { return mMirroredProductIcon; }
    QList<Event*> mEvents() const { return mEventList; }
    QStringList features() const { return mFeatures; }
    ForwarderDispatcherObject* mForwarderDispatcherObject() const { return mForwarder.get(); }
    // The forwarder's registered object name: the reply-to of every command for this drive.
    QString forwarderName() const;
    DeviceController* mDeviceController() const { return mController; }

    void setDeviceId(const QString& deviceId);
    void setSerial(const QString& serial);
    // Stores the name, then chooses the pictures again.
    void setName(const QString& name);
    void setDevicePath(const QString& devicePath);
    // Stores the model normalised ("kyro E" → "kyro Enterprise", "Duvo E", "Quavo E" likewise),
    // then chooses the pictures again.
    void setModel(const QString& model);
    void setCapacity(const QString& capacity);
    void setConnection(const QString& connection);
    void setBSDName(const QString& bsdName);
    void setProductIcon(const QImage& icon);
    void setMirroredProductIcon(const QImage& icon);
    // Takes ownership of the events in the new list; events of the old list not in it are deleted.
    void setMEvents(const QList<Event*>& events);
    void setFeatures(const QStringList& features);
    // Replaces the forwarder (the device owns it).
    void setMForwarderDispatcherObject(std::unique_ptr<ForwarderDispatcherObject> forwarder);
    void setMDeviceController(DeviceController* controller);

    // Sends "Command_GetDeviceName"; the reply updates the name.
    Q_INVOKABLE void updateDeviceName();
    // Sends "Command_GetDiskNumber"; the reply updates BSDName.
    Q_INVOKABLE void updateDiskNumber();
    // Sends "Command_SetDeviceButtonState" with "yes" (on) or "no".
    void setButtonState(bool on);
    // Reports the flag (isAvailableReported); the controller stores it.
    void setIsAvailable(bool available);
    // Re-evaluates availability and reports it to the controller (every call).
    virtual void updateIsAvailable();

    // Whether the user may rename the drive: yes unless the family says otherwise.
    virtual bool nameIsEditable() const { return true; }
    // Lock state and encryption text: an invalid QVariant (not applicable) unless the family
    // has encryption; security is off.
    virtual QVariant lockedState() const { return QVariant(); }
    virtual QVariant encryptionString() const { return QVariant(); }
    virtual bool securityIsEnabled() const { return false; }

    // "Name: … Type: … Capacity: … Connection: …" (localised).
    Q_INVOKABLE QString description() const;

    // The five first-initialisation flags and the first-init state, for the families and tests.
    bool isAvailableName() const { return mIsAvailableName; }
    bool isAvailableFeatures() const { return mIsAvailableFeatures; }
    bool isAvailableEvents() const { return mIsAvailableEvents; }
    bool isAvailableInfo() const { return mIsAvailableInfo; }
    bool isAvailableDiskNumber() const { return mIsAvailableDiskNumber; }
    bool isInFirstInit() const { return mIsInFirstInit; }

    // Reply handlers, called by the forwarder with the reply's elements. A reply with fewer
    // elements than its handler reads is ignored with a trace line.
    Q_INVOKABLE void Command_GetDeviceName_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceFeatures_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceButtonState_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_SetDeviceButtonState_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDiskNumber_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceEvents_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceInfo_Result(const QStringList& arguments);

signals:
    void deviceIdChanged();
    void serialChanged();
    void nameChanged();
    void devicePathChanged();
    void modelChanged();
    void capacityChanged();
    void connectionChanged();
    void BSDNameChanged();
    void productIconChanged();
    void mirroredProductIconChanged();
    void mEventsChanged();
    void featuresChanged();
    // For families with encryption.
    void securityIsEnabledChanged();
    void lockedStateChanged();
    void encryptionStringChanged();
    // The whole device: emitted whenever the name or the model changes.
    void selfChanged();

    // For the owning controller. Availability as just evaluated (every evaluation); the features
    // reply, before availability is evaluated again; the button state read from the drive.
    void isAvailableReported(bool available);
    void featuresReported(const QStringList& features);
    void buttonStateReported(bool enabled);

protected:
    // Sends command with arguments to this drive, reply-to its forwarder.
    void sendCommand(const QString& command, const QStringList& arguments = {});
    // True when the name, features, events, information and disk-number replies have all arrived.
    bool baseRepliesArrived() const;

private:
    void choosePictures();

    QString mDeviceId;
    QString mSerial;
    QString mName;
    QString mDevicePath;
    QString mModel;
    QString mCapacity;
    QString mConnection;
    QString mBSDName;
    QImage mProductIcon;
    QImage mMirroredProductIcon;
    QString mPictureName;
    QList<Event*> mEventList;
    QStringList mFeatures;
    std::unique_ptr<ForwarderDispatcherObject> mForwarder;
    DeviceController* mController = nullptr;  // owns this device
    bool mIsAvailableFeatures = false;
    bool mIsAvailableEvents = false;
    bool mIsAvailableInfo = false;
    bool mIsAvailableName = false;
    bool mIsAvailableDiskNumber = false;
    bool mIsInFirstInit = true;
};
