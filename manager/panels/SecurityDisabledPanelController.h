#pragma once

#include "SecurityPanelController.h"

#include <memory>

class AdminInfoSheetController;
class QPushButton;

namespace Ui {
class SecurityDisabledView;
}

// The encryption tab of a drive whose security is off: one button that asks the first
// administrator's login and password and then turns encryption on (a reformat).
class SecurityDisabledPanelController : public SecurityPanelController {
    Q_OBJECT
public:
    explicit SecurityDisabledPanelController(DeviceController* controller, QObject* parent = nullptr);
    ~SecurityDisabledPanelController() override;

    void enableSecurity();
    void endSheets() override;

    AdminInfoSheetController* mAdminInfoSheetController() const { return mAdminInfo; }
    QPushButton* enableButton() const;

private:
    std::unique_ptr<Ui::SecurityDisabledView> mUi;
    AdminInfoSheetController* mAdminInfo;
};
