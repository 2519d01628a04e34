#pragma once

#include "Device.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// Drives of type "Usb3ComboDeviceWithButton", the family with a temperature buzzer. The buzzer
// state lives in the drive's controller (isBuzzerSupported, isBuzzerEnabled): the drive reports
// what it reads (buzzerSupportReported, buzzerStatusReported) and the controller, which connects
// them, hands its isBuzzerEnabled back (setKnownBuzzerEnabled).
//
// start() sends the Device's first questions, then "Command_BuzzerSupported"; its reply (code 0 =
// a buzzer) reports the support and counts for nothing in availability. setBuzzerEnabled() sends
// "Command_SetBuzzerStatus" with a request token ("1", "2", ...) and keeps the requester until
// the reply carrying that token: a success (code 0) reports the buzzer turned over, a failure
// tells the requester. Main thread only.
class USB3comboButton : public Device {
    Q_OBJECT
public:
    USB3comboButton(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);

    void start() override;

    // Asks the drive to switch its buzzer on or off; nothing when the controller's isBuzzerEnabled
    // (as last handed over) already equals enabled, or the drive has no controller. delegate (may be null) implements
    // BuzzerFeaturesDelegate and is told if the switch fails; it is held weakly, so a delegate
    // destroyed before the reply is simply not told.
    void setBuzzerEnabled(bool enabled, QObject* delegate);

    // The controller's isBuzzerEnabled, which setBuzzerEnabled compares with.
    void setKnownBuzzerEnabled(bool enabled) { mKnownBuzzerEnabled = enabled; }

    // The switch requests still waiting for their reply.
    int pendingBuzzerRequests() const { return int(mPendingBuzzerDelegates.size()); }

    // Reply handlers (called by the forwarder).
    Q_INVOKABLE void Command_BuzzerSupported_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_SetBuzzerStatus_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetBuzzerStatus_Result(const QStringList& arguments);

signals:
    // For the owning controller: whether the drive has a buzzer; the buzzer's state as read or
    // after a successful switch.
    void buzzerSupportReported(bool supported);
    void buzzerStatusReported(bool enabled);

private:
    bool mKnownBuzzerEnabled = false;
    QHash<QString, QPointer<QObject>> mPendingBuzzerDelegates;
    quint32 mBuzzerRequestCount = 0;
};
