#pragma once

#include "AlertsCapableDevice.h"
#include "Device.h"
#include "FrontLEDEquippedDevice.h"
#include "RAIDEnabledDevice.h"
#include "RAIDInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Drives of type "Usb3Entreprise": RAID volumes, alerts with e-mail settings, a front LED. Every
// value mirrors what the drive reports; the model never changes the drive's RAID.
//
// start() sends the Device's first questions, then the alert reading (updateAlerts(true)):
// "Command_GetDeviceAlertState", "Command_GetAlertList" and "Command_GetAlertStatus" at once.
// After the alert-list reply one chain runs, each request waiting for the reply to the one
// before: the e-mail slots 0 to 4, the subject, the mail switches "Notif_Temp", "Notif_Fan",
// "Notif_Raid", "Command_LEDSupported" and, with an LED, "Command_GetLEDStatus". A drive
// reporting its alerts on is sent "Command_SetDeviceAlertState" "yes"; that reply, when "yes",
// reads the alert status and the full RAID info. Every successful alert-status reply reads the
// RAID counts again; every volume-count reply rebuilds the volume list (keeping the records that
// remain) and asks for every volume, every used-slot-count reply asks for the used slots.
//
// Availability follows the Device rule; none of these readings holds it back. Reply codes: 0 is
// success. A reply too short to read is ignored; a failure code is traced. A volume count over
// 256 (more than any drive has) is refused with a trace. Main thread only.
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
    static constexpr int kMaximumRAIDVolumes = 256;
    // The mail switch ids, by switch number.
    static const QStringList& notificationIDs();

    USB3Entreprise(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);
    ~USB3Entreprise() override;

    void start() override;

    // --- RAIDEnabledDevice ---
    void updateRAIDInfo(bool full) override;
    bool canConfigureRAID() const override { return mCanConfigureRAID; }
    int raidCount() const override { return mRaidCount; }
    int hddSlotsCount() const override { return mHddSlotsCount; }
    int usedHDDSlotsCount() const override { return mUsedHDDSlotsCount; }
    QStringList usedHDDSlots() const override { return mUsedHDDSlots; }
    int raidStatus(quint32 volume) const override;
    RAIDGUID raidGUID(quint32 volume) const override;
    quint32 raidChunkSize(quint32 volume) const override;
    quint64 raidChunksCount(quint32 volume) const override;
    int raidHDDCount(quint32 volume) const override;
    QVariantList raidHDDStatuses(quint32 volume) const override;
    // One record per volume, volume 0 first (owned by the drive).
    QList<RAIDInfo*> raids() const { return mRaids; }

    // --- AlertsCapableDevice ---
    void updateAlerts(bool full) override;
    bool alertsEnabled() const override { return mAlertsEnabled; }
    // Observers hear every call.
    void setAlertsEnabled(bool on) override;
    void updateEmails() override;
    QStringList emails() const override { return mEmails; }
    void setEmailAtIndex(const QString& address, int slot) override;
    QString emailAtIndex(int slot) const override;
    QString emailSubject() const override { return mEmailSubject; }
    // Observers hear every call.
    void setEmailSubject(const QString& subject) override;
    void setNotificationToState(int switchIndex, bool on) override;
    bool notificationState(int switchIndex) const override;
    // -1: the drive has no such alert; 0 normal; 1 raised.
    int temperatureAlertStatus() const { return mTempAlertStatus; }
    int fanAlertStatus() const { return mFanAlertStatus; }
    // Mail switch id to on/off (bool).
    QVariantMap notifications() const { return mNotifications; }

    // --- FrontLEDEquippedDevice ---
    bool hasLEDSupport() const override { return mHasLEDSupport; }
    // Observers hear every call.
    void setLEDStatus(bool on) override;
    bool LEDStatus() const { return mLEDStatus; }

    // Reply handlers (called by the forwarder).
    Q_INVOKABLE void Command_CanConfigureRAID_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetHDDSlotsCount_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDCount_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetUsedHDDSlotsCount_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetUsedHDDSlots_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDStatus_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDGUID_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDChunkSize_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDChunksCount_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDHDDCount_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetRAIDHDDStatuses_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetDeviceAlertState_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_SetDeviceAlertState_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetAlertList_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetAlertStatus_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetEmailAddress_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetMailSubject_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetMailNotification_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_LEDSupported_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetLEDStatus_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_SetLEDStatus_Result(const QStringList& arguments);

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
    // The record of a per-volume reply: null (after the command's trace) for a failure code or a
    // position that no record has; also null, silently, for a reply shorter than needed.
    RAIDInfo* volumeOfReply(const QStringList& arguments, qsizetype needed, const char* command);
    const RAIDInfo* recordAt(quint32 volume) const;
    // Rebuilds the volume list for raidCount and asks for every volume.
    void updateRAIDs();
    void setTemperatureAlertStatus(int status);
    void setFanAlertStatus(int status);
    void updateNotifications();
    void initLEDSupport();

    bool mCanConfigureRAID = false;
    int mRaidCount = 0;
    int mHddSlotsCount = 0;
    int mUsedHDDSlotsCount = 0;
    QStringList mUsedHDDSlots;
    QList<RAIDInfo*> mRaids;
    bool mAlertsEnabled = false;
    int mTempAlertStatus = 0;
    int mFanAlertStatus = 0;
    QStringList mEmails;
    QString mEmailSubject;
    QVariantMap mNotifications;
    bool mUpdatingEmails = false;
    quint32 mCurrentEmailIdx = 0;
    bool mUpdatingNotifs = false;
    quint32 mCurrentNotifIdx = 0;
    bool mHasLEDSupport = false;
    bool mLEDStatus = false;
};
