#pragma once

#include <QString>
#include <QStringList>
#include <QtPlugin>

// A drive that watches alerts (temperature, fan, RAID) and mails them. The device list tests a
// drive with qobject_cast<AlertsCapableDevice*> before relaying "Notification_SendAlert" to it.
// Mail switches are numbered 0 (temperature, "Notif_Temp"), 1 (fan, "Notif_Fan") and 2 (RAID,
// "Notif_Raid"); e-mail slots 0 to 4.
class AlertsCapableDevice {
public:
    virtual ~AlertsCapableDevice() = default;
    // Reads the alert status again (full: also the alert state and the alert list).
    virtual void updateAlerts(bool full) = 0;
    // True while the drive's alerts are switched on.
    virtual bool alertsEnabled() const = 0;
    // When on differs from the stored state: stores it and sends "Command_SetDeviceAlertState".
    virtual void setAlertsEnabled(bool on) = 0;
    // Reads the five e-mail addresses, then the subject, the mail switches and the LED, one
    // request at a time.
    virtual void updateEmails() = 0;
    // The addresses read from the drive (five slots after the reading; an empty text is an empty
    // slot).
    virtual QStringList emails() const = 0;
    // Sends "Command_SetEmailAddress" for the slot; emails() is not changed. A slot outside 0 to
    // 4 is refused with a trace.
    virtual void setEmailAtIndex(const QString& address, int slot) = 0;
    // The address in that slot; a null text for a slot that emails() does not have.
    virtual QString emailAtIndex(int slot) const = 0;
    virtual QString emailSubject() const = 0;
    // When subject differs from the stored one: sends "Command_SetMailSubject" and stores it.
    virtual void setEmailSubject(const QString& subject) = 0;
    // Sends "Command_SetMailNotification" and stores the switch at once. A switch outside 0 to 2
    // is refused with a trace.
    virtual void setNotificationToState(int switchIndex, bool on) = 0;
    // The stored switch; false when none is stored or the switch is outside 0 to 2.
    virtual bool notificationState(int switchIndex) const = 0;
};

#define AlertsCapableDevice_iid "com.zerva.drivestead.AlertsCapableDevice"
Q_DECLARE_INTERFACE(AlertsCapableDevice, AlertsCapableDevice_iid)
