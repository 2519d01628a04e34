#pragma once

#include "dispatcher/DispatcherObject.h"

namespace service {

class DeviceService;

// The dispatcher object of one simulated drive, named by its device id; hands every message to
// the service.
class DriveObject : public DispatcherObject {
public:
    DriveObject(DispatcherRoot& root, const std::string& deviceId, DeviceService& service);
    void performMessage(DispatcherMessage& message) override;

private:
    std::string mDeviceId;
    DeviceService& mService;
};

}  // namespace service
