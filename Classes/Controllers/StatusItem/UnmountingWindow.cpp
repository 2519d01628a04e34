/*
 * Shows the progress of a lock and, on failure, either an alert or a countdown sheet on top of it.
 * The sheet is built once and reused, while each alert is created on demand and deleted after its
 * answer. Answers leave as signals, and endUnmountingSheet takes everything down from whichever
 * state the window is in.
 */
#include "UnmountingWindow.h"

#include "ui_PreRollUnmountingWindow.h"
#include "ui_UnmountingWindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

UnmountingWindow::UnmountingWindow(QWidget* parent)
    : QDialog(parent)
    , mUi(std::make_unique<Ui::UnmountingWindow>())
    , mPreRollUi(std::make_unique<Ui::PreRollUnmountingWindow>())
{
    mUi->setupUi(this);
    mMessage = mUi->message;
    mSpinningWheel = mUi->spinningWheel;

    // The countdown sheet: a window-modal dialog of this window.
    mPreRoll = new QDialog(this);
    mPreRollUi->setupUi(mPreRoll);
    mPreRoll->setWindowModality(Qt::WindowModal);
    mSecondsLeftField = mPreRollUi->secondsLeftField;
    mForceNow = mPreRollUi->forceNow;
    mCancelAutoForce = mPreRollUi->cancelAutoForce;
    connect(mForceNow, &QPushButton::clicked, this, &UnmountingWindow::forceNowClicked);
    connect(mCancelAutoForce, &QPushButton::clicked, this, &UnmountingWindow::cancelAutoForceClicked);
}

UnmountingWindow::~UnmountingWindow() = default;

void UnmountingWindow::showForDrive(const QString& driveName)
{
    mMessage->setText(tr("Unmounting the volumes of \"%1\" and locking it...").arg(driveName));
    show();
    raise();
    activateWindow();
}

void UnmountingWindow::setSpinning(bool spinning)
{
    // A stopped indicator shows an empty bar rather than the busy animation.
    mSpinningWheel->setRange(0, spinning ? 0 : 1);
    // With both bounds at 0 the bar runs as busy; with bounds 0 and 1, the value 0 leaves it
    // empty.
    mSpinningWheel->setValue(0);
}

void UnmountingWindow::showFailureAlert()
{
    // A second failure while the alert is up adds nothing, so there is one alert and one answer at
    // a time.
    if (mAlert)
        return;
    mAlert = new QMessageBox(QMessageBox::Warning, tr("Unmouting concerned volumes failed."),
                             tr("Unmouting concerned volumes failed."), QMessageBox::NoButton, this);
    mAlert->setInformativeText(tr("You should try to close every application accessing data on these volumes."));
    QPushButton* retry = mAlert->addButton(tr("Retry"), QMessageBox::AcceptRole);
    QPushButton* force = mAlert->addButton(tr("Force unmount"), QMessageBox::DestructiveRole);
    QPushButton* cancel = mAlert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    mAlert->setDefaultButton(retry);
    mAlert->setEscapeButton(cancel);
    mAlert->setWindowModality(Qt::WindowModal);
    QMessageBox* alert = mAlert;
    // The lambda keeps its own pointer because mAlert is cleared before the signal goes out; a
    // slot that calls showFailureAlert again then gets a new alert. Deletion is deferred since the
    // alert is still emitting finished. Any result other than the retry or force button, Escape
    // included, counts as Cancel.
    connect(alert, &QMessageBox::finished, this, [this, alert, retry, force] {
        QAbstractButton* clicked = alert->clickedButton();
        mAlert = nullptr;
        alert->deleteLater();
        emit alertAnswered(clicked == retry ? AlertChoice::Retry
                           : clicked == force ? AlertChoice::ForceUnmount
                                              : AlertChoice::Cancel);
    });
    // open returns at once, so the caller goes on and the choice arrives later through
    // alertAnswered.
    mAlert->open();
}

void UnmountingWindow::beginPreRoll(const QString& seconds)
{
    // The number is set before the sheet opens, so it never appears with the text of an earlier
    // countdown.
    mSecondsLeftField->setText(seconds);
    emit secondsShown(seconds);
    mPreRoll->open();
}

void UnmountingWindow::setSecondsLeft(const QString& seconds)
{
    mSecondsLeftField->setText(seconds);
    emit secondsShown(seconds);
}

void UnmountingWindow::endPreRoll()
{
    // Hiding keeps the sheet and its connections for the next beginPreRoll.
    mPreRoll->hide();
}

void UnmountingWindow::endUnmountingSheet()
{
    if (mAlert) {
        // The connection is cut before hiding, so an alert taken down by code is not reported as
        // the user's answer.
        mAlert->disconnect(this);
        mAlert->hide();
        mAlert->deleteLater();
        mAlert = nullptr;
    }
    endPreRoll();
    setSpinning(false);
    hide();
}

// Leaving out the base call keeps Escape and the close button from hiding the window.
void UnmountingWindow::reject()
{
    // Closing the window does not stop a lock that is under way; the controller ends it.
}
