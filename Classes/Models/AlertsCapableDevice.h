#pragma once

#include <QtPlugin>

// A drive that watches alerts (temperature, fan, RAID). The device list tests a drive with
// qobject_cast<AlertsCapableDevice*> before relaying "Notification_SendAlert" to it.
class AlertsCapableDevice {
public:
    virtual ~AlertsCapableDevice() = default;
    // True while the drive's alerts are switched on.
    virtual bool alertsEnabled() const = 0;
    // Reads the alert status again (full: also the alert state and list).
    virtual void updateAlerts(bool full) = 0;
};

#define AlertsCapableDevice_iid "com.zerva.drivestead.AlertsCapableDevice"
Q_DECLARE_INTERFACE(AlertsCapableDevice, AlertsCapableDevice_iid)
