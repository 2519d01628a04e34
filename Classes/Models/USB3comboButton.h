#pragma once

#include "Device.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// Drives of type "Usb3ComboDeviceWithButton", the family with a temperature buzzer. The buzzer
// state lives in the drive's controller (isBuzzerSupported, isBuzzerEnabled).
//
// start() sends the Device's first questions, then "Command_BuzzerSupported"; its reply (code 0 =
// a buzzer) sets the controller's isBuzzerSupported and counts for nothing in availability.
// setBuzzerEnabled() sends "Command_SetBuzzerStatus" with a request token ("1", "2", ...) and
// keeps the requester until the reply carrying that token: a success (code 0) turns the
// controller's isBuzzerEnabled over, a failure tells the requester. Main thread only.
class USB3comboButton : public Device {
    Q_OBJECT
public:
    USB3comboButton(const QString& deviceId, DeviceController* controller, QObject* parent = nullptr);

    void start() override;

    // Asks the drive to switch its buzzer on or off; nothing when the controller's isBuzzerEnabled
    // already equals enabled (or the drive has no controller). delegate (may be null) implements
    // BuzzerFeaturesDelegate and is told if the switch fails; it is held weakly, so a delegate
    // destroyed before the reply is simply not told.
    void setBuzzerEnabled(bool enabled, QObject* delegate);

    // The switch requests still waiting for their reply.
    int pendingBuzzerRequests() const { return int(mPendingBuzzerDelegates.size()); }

    // Reply handlers (called by the forwarder).
    Q_INVOKABLE void Command_BuzzerSupported_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_SetBuzzerStatus_Result(const QStringList& arguments);
    Q_INVOKABLE void Command_GetBuzzerStatus_Result(const QStringList& arguments);

private:
    QHash<QString, QPointer<QObject>> mPendingBuzzerDelegates;
    quint32 mBuzzerRequestCount = 0;
};
