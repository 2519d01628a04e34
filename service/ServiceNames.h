#pragma once

// Object names of the device service's own objects (besides one object per drive, named by its
// device id).
namespace service {

inline constexpr const char* kDeviceControllerObject = "Object_DeviceController";
inline constexpr const char* kTestControlObject = "Object_TestControl";

}  // namespace service
