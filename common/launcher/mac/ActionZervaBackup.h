#pragma once

#include "ActionEA.h"

// The maker's backup application: offers the mounted local volumes and opens the application.
class ActionZervaBackup : public ActionEA {
public:
    static constexpr const char* kIdentifier = "com.Zerva.EventsActions.ZervaBackup";

    ActionZervaBackup();

    // Opens the backup application; the option (a volume) is not passed on.
    void execute(const std::vector<std::string>& vector) override;
    // The mount point of every mounted local volume, in mount-table order.
    void arguments() override;
};
