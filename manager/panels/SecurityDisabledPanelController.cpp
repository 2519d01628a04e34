/*
 * Shows a single button whose click opens the administrator sheet, which is built on this panel's
 * view and does the rest of the work.
 */
#include "SecurityDisabledPanelController.h"

#include "ui_SecurityDisabledView.h"

#include "Controllers/DeviceController.h"
#include "manager/PanelIds.h"
#include "manager/sheets/AdminInfoSheetController.h"

SecurityDisabledPanelController::SecurityDisabledPanelController(DeviceController* controller, QObject* parent)
    : SecurityPanelController(controller, PanelIds::kSecurityDisabled, parent)
    , mUi(std::make_unique<Ui::SecurityDisabledView>())
{
    // The view is filled before the sheet is created on it.
    mUi->setupUi(view());
    mAdminInfo = new AdminInfoSheetController(this, view());
    connect(mUi->enableButton, &QPushButton::clicked, this, &SecurityDisabledPanelController::enableSecurity);
}

SecurityDisabledPanelController::~SecurityDisabledPanelController() = default;

QPushButton* SecurityDisabledPanelController::enableButton() const { return mUi->enableButton; }

void SecurityDisabledPanelController::enableSecurity()
{
    mAdminInfo->beginGetAdminInfoSheet();
}

void SecurityDisabledPanelController::endSheets()
{
    // Once the view has been destroyed with its tab, the sheet is left alone, because it was built
    // on that view.
    if (view())
        mAdminInfo->endAdminInfoSheetCancel();
}
