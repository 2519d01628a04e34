#pragma once

#include "RequestSequence.h"

#include <QObject>
#include <QStringList>

// The front LED of a drive: whether it can be switched and whether it is on. A drive family owns
// one, hands it the replies of the commands below through the handlers of the same names, and
// offers FrontLEDEquippedDevice by asking it.
//
// readSupport() sends "Command_LEDSupported"; a reply with code 0 means an LED (then its state is
// read), 1 is ignored, any other code means none. setLEDStatus() sends on every call and stores
// at once; a failed reply turns the stored value over. Main thread only.
class FrontLEDSupport : public QObject {
    Q_OBJECT
public:
    // send carries the commands to the drive.
    explicit FrontLEDSupport(SendDeviceCommand send, QObject* parent = nullptr);
    ~FrontLEDSupport() override;

    void readSupport();
    bool hasLEDSupport() const { return mHasLEDSupport; }
    bool LEDStatus() const { return mLEDStatus; }
    // Observers hear every call.
    void setLEDStatus(bool on);

    void Command_LEDSupported_Result(const QStringList& arguments);
    void Command_GetLEDStatus_Result(const QStringList& arguments);
    void Command_SetLEDStatus_Result(const QStringList& arguments);

signals:
    void hasLEDSupportChanged();
    void LEDStatusChanged();

private:
    SendDeviceCommand mSend;
    bool mHasLEDSupport = false;
    bool mLEDStatus = false;
};
