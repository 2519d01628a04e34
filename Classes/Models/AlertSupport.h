#pragma once

#include "RequestSequence.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The alert side of a drive: whether its alerts are on, the temperature and fan alert states,
// the five alert e-mail addresses, the subject and the three mail switches. A drive family owns
// one, hands it the replies of the commands below through the handlers of the same names, and
// offers AlertsCapableDevice by asking it.
//
// updateAlerts(true) reads the alert state, the alert list and the alert status at once. After a
// successful alert list one chain runs, each request waiting for the reply to the one before:
// the e-mail slots 0 to 4, the subject, then the switches "Notif_Temp", "Notif_Fan",
// "Notif_Raid"; readingFinished() then hands on to whatever the drive reads next. The alert
// status and the alert-state reply ask for the drive's RAID reading (raidReadingWanted). Reply
// code 0 is success; a failure code is traced. Main thread only.
class AlertSupport : public QObject {
    Q_OBJECT
public:
    // The mail switch ids, by switch number.
    static const QStringList& notificationIDs();

    // send carries the commands to the drive; driveName gives the drive's name for the default
    // subject.
    AlertSupport(SendDeviceCommand send, std::function<QString()> driveName, QObject* parent = nullptr);
    ~AlertSupport() override;

    // Reads the alert status again (full: first the alert state and the alert list).
    void updateAlerts(bool full);
    bool alertsEnabled() const { return mAlertsEnabled; }
    // When on differs from the stored state: stores it and sends "Command_SetDeviceAlertState".
    // Observers hear every call.
    void setAlertsEnabled(bool on);
    // Starts the e-mail reading (five slots, then the subject and the switches).
    void updateEmails();
    QStringList emails() const { return mEmails; }
    // Sends "Command_SetEmailAddress" for a slot from 0 to 4; emails() is not changed.
    void setEmailAtIndex(const QString& address, int slot);
    // The address in that slot; a null text for a slot that emails() does not have.
    QString emailAtIndex(int slot) const;
    QString emailSubject() const { return mEmailSubject; }
    // When subject differs from the stored one: sends "Command_SetMailSubject" and stores it.
    // Observers hear every call.
    void setEmailSubject(const QString& subject);
    // Sends "Command_SetMailNotification" and stores the switch (0 to 2) at once.
    void setNotificationToState(int switchIndex, bool on);
    // The stored switch; false when none is stored or the switch is outside 0 to 2.
    bool notificationState(int switchIndex) const;
    // -1: the drive has no such alert; 0 normal; 1 raised.
    int temperatureAlertStatus() const { return mTempAlertStatus; }
    int fanAlertStatus() const { return mFanAlertStatus; }
    // Mail switch id to on/off (bool).
    QVariantMap notifications() const { return mNotifications; }

    void Command_GetDeviceAlertState_Result(const QStringList& arguments);
    void Command_SetDeviceAlertState_Result(const QStringList& arguments);
    void Command_GetAlertList_Result(const QStringList& arguments);
    void Command_GetAlertStatus_Result(const QStringList& arguments);
    void Command_GetEmailAddress_Result(const QStringList& arguments);
    void Command_GetMailSubject_Result(const QStringList& arguments);
    void Command_GetMailNotification_Result(const QStringList& arguments);

signals:
    void alertsEnabledChanged();
    void temperatureAlertStatusChanged();
    void fanAlertStatusChanged();
    void emailsChanged();
    void emailSubjectChanged();
    void notificationsChanged();
    // The drive should read its RAID state again (full: also its configuration).
    void raidReadingWanted(bool full);
    // The switch reading has ended (or a switch reply came while none ran).
    void readingFinished();

private:
    void setTemperatureAlertStatus(int status);
    void setFanAlertStatus(int status);
    void updateNotifications();

    SendDeviceCommand mSend;
    std::function<QString()> mDriveName;
    bool mAlertsEnabled = false;
    int mTempAlertStatus = 0;
    int mFanAlertStatus = 0;
    QStringList mEmails;
    QString mEmailSubject;
    QVariantMap mNotifications;
    RequestSequence mEmailReading;
    RequestSequence mSwitchReading;
};
