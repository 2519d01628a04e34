#pragma once

#include "dispatcher/DispatcherObject.h"

#include <string>
#include <vector>

namespace service {

class DeviceService;

// "Object_TestControl": carries out the control commands documented in TestControl.h and answers
// each with its "_Result".
class TestControlObject : public DispatcherObject {
public:
    TestControlObject(DispatcherRoot& root, DeviceService& service);
    void performMessage(DispatcherMessage& message) override;

private:
    // Each fills reply with ["1", ...] or ["0", reason].
    void attachDrive(const std::vector<std::string>& arguments, std::vector<std::string>& reply);
    void detachDrive(const std::vector<std::string>& arguments, std::vector<std::string>& reply);
    void listDrives(std::vector<std::string>& reply);
    void setValue(const std::vector<std::string>& arguments, std::vector<std::string>& reply);
    void injectFault(const std::vector<std::string>& arguments, std::vector<std::string>& reply);
    void clearFaults(const std::vector<std::string>& arguments, std::vector<std::string>& reply);
    void pressButton(const std::vector<std::string>& arguments, std::vector<std::string>& reply);

    DeviceService& mService;
};

}  // namespace service
