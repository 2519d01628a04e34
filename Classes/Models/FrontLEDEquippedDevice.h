#pragma once

#include <QtPlugin>

// A drive whose front LED can be switched.
class FrontLEDEquippedDevice {
public:
    virtual ~FrontLEDEquippedDevice() = default;
    // True once the drive has confirmed a switchable LED.
    virtual bool hasLEDSupport() const = 0;
    // Sends "Command_SetLEDStatus" on every call and stores on at once; a failed reply turns the
    // stored value over.
    virtual void setLEDStatus(bool on) = 0;
};

#define FrontLEDEquippedDevice_iid "com.zerva.drivestead.FrontLEDEquippedDevice"
Q_DECLARE_INTERFACE(FrontLEDEquippedDevice, FrontLEDEquippedDevice_iid)
