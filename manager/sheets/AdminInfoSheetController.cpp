/*
 * Takes a login and a password typed twice and carries them past the end of the sheet to a
 * confirmation alert. endAdminInfoSheetOK() keeps both values in members, formatAlertBegin() asks
 * the question, and formatAlertDismissed() hands the values to the panel or drops them.
 */
#include "AdminInfoSheetController.h"

#include "manager/AlertPresenter.h"
#include "manager/panels/SecurityPanelController.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

AdminInfoSheetController::AdminInfoSheetController(SecurityPanelController* panel, QWidget* parent)
    : UserSheet(parent, tr("Administrator of the drive"), kBaseHeight, true)
    , mPanel(panel)
{
    mLogin = addField(tr("Login"), false);
    mPw1 = addField(tr("Password"), true);
    mPw2 = addField(tr("Password again"), true);
    addStrength(mPw1);
    setCheckedFields({ mLogin, mPw1, mPw2 });
    connect(okButton(), &QPushButton::clicked, this, &AdminInfoSheetController::endAdminInfoSheetOK);
    connect(cancelButton(), &QPushButton::clicked, this, &AdminInfoSheetController::endAdminInfoSheetCancel);
}

void AdminInfoSheetController::beginGetAdminInfoSheet()
{
    mLogin->setFocus();
    showOn();
}

void AdminInfoSheetController::endAdminInfoSheetOK()
{
    if (mPw1->text() == mPw2->text()) {
        // Copied before the sheet ends, because the alert is answered later and
        // formatAlertDismissed() reads only these copies.
        mLoginText = mLogin->text();
        mPassword.assign(mPw1->text());
        endAdminInfoSheet();
        formatAlertBegin();
        return;
    }
    displayErrorMsg(tr("Different passwords"));
    emptyField(mPw1);
    emptyField(mPw2);
    enableOkButton();
    setPasswordStrength(0);
    mLogin->setFocus();
}

void AdminInfoSheetController::endAdminInfoSheetCancel()
{
    mPassword.clear();
    endAdminInfoSheet();
}

void AdminInfoSheetController::endAdminInfoSheet()
{
    finishSheet();
}

void AdminInfoSheetController::formatAlertBegin()
{
    AlertRequest alert;
    alert.messageText = tr("All current data will be lost. Do you really want to proceed?");
    alert.informativeText = tr("You should make sure to have a copy of all important data before proceeding.");
    // "Cancel" first: it is the default button, so Return cancels.
    alert.buttons = QStringList { tr("Cancel"), tr("Format") };
    alert.style = AlertRequest::Style::Warning;
    alert.window = mPanel && mPanel->view() ? mPanel->view()->window() : nullptr;
    // The answer can arrive after this controller is destroyed. The QPointer is null by then and
    // the answer is ignored.
    QPointer<AdminInfoSheetController> self(this);
    // "Format" stands at index 1 of the button list. Any other value is turned into 0, which
    // formats nothing.
    AlertPresenter::current().present(alert, [self](int button) {
        if (self)
            self->formatAlertDismissed(button == 1 ? 1 : 0);
    });
}

void AdminInfoSheetController::formatAlertDismissed(int code)
{
    if (code == 1 && mPanel)
        mPanel->formatDeviceWithAdminName(mLoginText, mPassword.text());
    // Both copies are dropped whatever the answer was, but only after the panel has been given
    // them.
    mPassword.clear();
    mLoginText.clear();
}
