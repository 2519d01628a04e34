#pragma once

#include "dispatcher/DispatcherObject.h"

namespace service {

class DeviceService;

// "Object_DeviceController": answers "Command_SendMePresentDevices" with one
// "Notification_DeviceAppeared" [device id, type string] per present drive, sent to the command's
// reply-to address. Any other command is answered "Error_WrongParams".
class DeviceControllerObject : public DispatcherObject {
public:
    DeviceControllerObject(DispatcherRoot& root, DeviceService& service);
    void performMessage(DispatcherMessage& message) override;

private:
    DeviceService& mService;
};

}  // namespace service
