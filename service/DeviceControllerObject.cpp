/*
 * Passes the present-devices request on to DeviceService and leaves other commands to the base
 * class; it holds the service by reference, so the service must outlive it.
 */
#include "DeviceControllerObject.h"

#include "DeviceService.h"
#include "ServiceNames.h"
#include "dispatcher/DispatcherMessage.h"

namespace service {

DeviceControllerObject::DeviceControllerObject(DispatcherRoot& root, DeviceService& service)
    : DispatcherObject(root, kDeviceControllerObject), mService(service)
{
}

void DeviceControllerObject::performMessage(DispatcherMessage& message)
{
    if (message.getCommand() == "Command_SendMePresentDevices")
        mService.sendPresentDevices(message);
    else
        DispatcherObject::performMessage(message);
}

}  // namespace service
