#pragma once

#include "ActionEA.h"

#include <cstdint>
#include <optional>
#include <string>

// The manager's action: opens a panel of the manager at a drive, asks the status item to lock
// or unlock a drive, or mounts or unmounts a drive's volumes.
class ActionZervaDrivestead : public ActionEA {
public:
    static constexpr const char* kIdentifier = "com.zerva.EventsActions.drivestead";

    ActionZervaDrivestead();

    // vector: ("Execute", identifier, option, target); see the option table in the .cpp file.
    void execute(const std::vector<std::string>& vector) override;
    // The eight options, in menu order.
    void arguments() override;

    // The manager's tab index for a panel option; none for any other option.
    static std::optional<std::int32_t> tabIndexForOption(const std::string& option);

private:
    void showPanel(const std::string& target, std::int32_t tabIndex);
    void lockOrUnlock(const std::string& target);
    void mountOrUnmount(const std::string& diskNumber);
};
