#pragma once

#include "AlertSupport.h"
#include "AlertsCapableDevice.h"
#include "Device.h"
#include "FrontLEDEquippedDevice.h"
#include "FrontLEDSupport.h"
#include "RAIDEnabledDevice.h"
#include "RAIDInfo.h"
#include "RAIDSupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Drives of type "Usb3Entreprise": RAID volumes, alerts with e-mail settings, a front LED. The
// drive is composed of three parts that own their state, commands and reply handlers
// (RAIDSupport, AlertSupport, FrontLEDSupport); the drive offers the capability interfaces, its
// observable keys and the reply handlers of its forwarder by handing on to them.
//
// start() sends the Device's first questions, then the alert reading (updateAlerts(true)). After
// the alert-list reply the e-mail and switch reading runs one request at a time, and then the
// LED reading. A drive reporting its alerts on is sent "Command_SetDeviceAlertState" "yes"; that
// reply, when "yes", reads the alert status and the full RAID info; every successful alert-status
// reply reads the RAID counts again. Availability follows the Device rule; none of these readings
// holds it back. Main thread only.
class USB3Entreprise : public Device, public RAIDEnabledDevice, public AlertsCapableDevice, public FrontLEDEquippedDevice {
    Q_OBJECT
    Q_INTERFACES(RAIDEnabledDevice AlertsCapableDevice FrontLEDEquippedDevice)
    // RAID side: observers hear every successful count reply, also when the count is unchanged.
    Q_PROPERTY(bool canConfigureRAID READ canConfigureRAID NOTIFY canConfigureRAIDChanged)
    Q_PROPERTY(int hddSlotsCount READ hddSlotsCount NOTIFY hddSlotsCountChanged)
    Q_PROPERTY(int raidCount READ raidCount NOTIFY raidCountChanged)
    Q_PROPERTY(int usedHDDSlotsCount READ usedHDDSlotsCount NOTIFY usedHDDSlotsCountChanged)
    Q_PROPERTY(QStringList usedHDDSlots READ usedHDDSlots NOTIFY usedHDDSlotsChanged)
    Q_PROPERTY(QList<RAIDInfo*> raids READ raids NOTIFY raidsChanged)
    // Alert side.
    Q_PROPERTY(bool alertsEnabled READ alertsEnabled WRITE setAlertsEnabled NOTIFY alertsEnabledChanged)
    Q_PROPERTY(int temperatureAlertStatus READ temperatureAlertStatus NOTIFY temperatureAlertStatusChanged)
    Q_PROPERTY(int fanAlertStatus READ fanAlertStatus NOTIFY fanAlertStatusChanged)
    Q_PROPERTY(QStringList emails READ emails NOTIFY emailsChanged)
    Q_PROPERTY(QString emailSubject READ emailSubject WRITE setEmailSubject NOTIFY emailSubjectChanged)
    Q_PROPERTY(QVariantMap notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(bool hasLEDSupport READ hasLEDSupport NOTIFY hasLEDSupportChanged)
    Q_PROPERTY(bool LEDStatus READ LEDStatus WRITE setLEDStatus NOTIFY LEDStatusChanged)

public:
    // The most RAID volumes a drive can report; a larger count is refused.
    static constexpr int kMaximumRAIDVolumes = RAIDSupport::kMaximumRAIDVolumes;
    // The mail switch ids, by switch number.
    static const QStringList& notificationIDs() { return AlertSupport::notificationIDs(); }

    USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
    ~USB3Entreprise() override;

    void start() override;

    // --- RAIDEnabledDevice ---
    void updateRAIDInfo(bool full) override { mRAID->updateRAIDInfo(full); }
    bool canConfigureRAID() const override { return mRAID->canConfigureRAID(); }
    int raidCount() const override { return mRAID->raidCount(); }
    int hddSlotsCount() const override { return mRAID->hddSlotsCount(); }
    int usedHDDSlotsCount() const override { return mRAID->usedHDDSlotsCount(); }
    QStringList usedHDDSlots() const override { return mRAID->usedHDDSlots(); }
    int raidStatus(quint32 volume) const override;
    RAIDGUID raidGUID(quint32 volume) const override;
    quint32 raidChunkSize(quint32 volume) const override;
    quint64 raidChunksCount(quint32 volume) const override;
    int raidHDDCount(quint32 volume) const override;
    QVariantList raidHDDStatuses(quint32 volume) const override;
    // One record per volume, volume 0 first (owned by the drive).
    QList<RAIDInfo*> raids() const { return mRAID->raids(); }

    // --- AlertsCapableDevice ---
    void updateAlerts(bool full) override { mAlerts->updateAlerts(full); }
    bool alertsEnabled() const override { return mAlerts->alertsEnabled(); }
    // Observers hear every call.
    void setAlertsEnabled(bool on) override { mAlerts->setAlertsEnabled(on); }
    void updateEmails() override { mAlerts->updateEmails(); }
    QStringList emails() const override { return mAlerts->emails(); }
    void setEmailAtIndex(const QString& address, int slot) override { mAlerts->setEmailAtIndex(address, slot); }
    QString emailAtIndex(int slot) const override { return mAlerts->emailAtIndex(slot); }
    QString emailSubject() const override { return mAlerts->emailSubject(); }
    // Observers hear every call.
    void setEmailSubject(const QString& subject) override { mAlerts->setEmailSubject(subject); }
    void setNotificationToState(int switchIndex, bool on) override { mAlerts->setNotificationToState(switchIndex, on); }
    bool notificationState(int switchIndex) const override { return mAlerts->notificationState(switchIndex); }
    // -1: the drive has no such alert; 0 normal; 1 raised.
    int temperatureAlertStatus() const { return mAlerts->temperatureAlertStatus(); }
    int fanAlertStatus() const { return mAlerts->fanAlertStatus(); }
    // Mail switch id to on/off (bool).
    QVariantMap notifications() const { return mAlerts->notifications(); }

    // --- FrontLEDEquippedDevice ---
    bool hasLEDSupport() const override { return mFrontLED->hasLEDSupport(); }
    // Observers hear every call.
    void setLEDStatus(bool on) override { mFrontLED->setLEDStatus(on); }
    bool LEDStatus() const { return mFrontLED->LEDStatus(); }

    // Reply handlers (called by the forwarder), handed on to the part that reads them.
    Q_INVOKABLE void Command_CanConfigureRAID_Result(const QStringList& arguments) { mRAID->Command_CanConfigureRAID_Result(arguments); }
    Q_INVOKABLE void Command_GetHDDSlotsCount_Result(const QStringList& arguments) { mRAID->Command_GetHDDSlotsCount_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDCount_Result(const QStringList& arguments) { mRAID->Command_GetRAIDCount_Result(arguments); }
    Q_INVOKABLE void Command_GetUsedHDDSlotsCount_Result(const QStringList& arguments) { mRAID->Command_GetUsedHDDSlotsCount_Result(arguments); }
    Q_INVOKABLE void Command_GetUsedHDDSlots_Result(const QStringList& arguments) { mRAID->Command_GetUsedHDDSlots_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDStatus_Result(const QStringList& arguments) { mRAID->Command_GetRAIDStatus_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDGUID_Result(const QStringList& arguments) { mRAID->Command_GetRAIDGUID_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDChunkSize_Result(const QStringList& arguments) { mRAID->Command_GetRAIDChunkSize_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDChunksCount_Result(const QStringList& arguments) { mRAID->Command_GetRAIDChunksCount_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDHDDCount_Result(const QStringList& arguments) { mRAID->Command_GetRAIDHDDCount_Result(arguments); }
    Q_INVOKABLE void Command_GetRAIDHDDStatuses_Result(const QStringList& arguments) { mRAID->Command_GetRAIDHDDStatuses_Result(arguments); }
    Q_INVOKABLE void Command_GetDeviceAlertState_Result(const QStringList& arguments) { mAlerts->Command_GetDeviceAlertState_Result(arguments); }
    Q_INVOKABLE void Command_SetDeviceAlertState_Result(const QStringList& arguments) { mAlerts->Command_SetDeviceAlertState_Result(arguments); }
    Q_INVOKABLE void Command_GetAlertList_Result(const QStringList& arguments) { mAlerts->Command_GetAlertList_Result(arguments); }
    Q_INVOKABLE void Command_GetAlertStatus_Result(const QStringList& arguments) { mAlerts->Command_GetAlertStatus_Result(arguments); }
    Q_INVOKABLE void Command_GetEmailAddress_Result(const QStringList& arguments) { mAlerts->Command_GetEmailAddress_Result(arguments); }
    Q_INVOKABLE void Command_GetMailSubject_Result(const QStringList& arguments) { mAlerts->Command_GetMailSubject_Result(arguments); }
    Q_INVOKABLE void Command_GetMailNotification_Result(const QStringList& arguments) { mAlerts->Command_GetMailNotification_Result(arguments); }
    Q_INVOKABLE void Command_LEDSupported_Result(const QStringList& arguments) { mFrontLED->Command_LEDSupported_Result(arguments); }
    Q_INVOKABLE void Command_GetLEDStatus_Result(const QStringList& arguments) { mFrontLED->Command_GetLEDStatus_Result(arguments); }
    Q_INVOKABLE void Command_SetLEDStatus_Result(const QStringList& arguments) { mFrontLED->Command_SetLEDStatus_Result(arguments); }

signals:
    void canConfigureRAIDChanged();
    void hddSlotsCountChanged();
    void raidCountChanged();
    void usedHDDSlotsCountChanged();
    void usedHDDSlotsChanged();
    void raidsChanged();
    void alertsEnabledChanged();
    void temperatureAlertStatusChanged();
    void fanAlertStatusChanged();
    void emailsChanged();
    void emailSubjectChanged();
    void notificationsChanged();
    void hasLEDSupportChanged();
    void LEDStatusChanged();

private:
    // Children of the drive.
    RAIDSupport* mRAID;
    AlertSupport* mAlerts;
    FrontLEDSupport* mFrontLED;
};
