/*
 * Passes each dispatcher message to the service along with the device id; the service is held by
 * reference, so it must outlive this object.
 */
#include "DriveObject.h"

#include "DeviceService.h"

namespace service {

DriveObject::DriveObject(DispatcherRoot& root, const std::string& deviceId, DeviceService& service)
    : DispatcherObject(root, deviceId), mDeviceId(deviceId), mService(service)
{
}

void DriveObject::performMessage(DispatcherMessage& message)
{
    mService.performDriveCommand(mDeviceId, message);
}

}  // namespace service
