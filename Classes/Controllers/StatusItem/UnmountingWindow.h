#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
namespace Ui {
class PreRollUnmountingWindow;
class UnmountingWindow;
}

// The window shown while a drive is being locked (forms UnmountingWindow.ui and
// PreRollUnmountingWindow.ui): a message and a busy indicator, with the two
// things that can be shown on it when the lock fails: the alert (Retry, Force unmount, Cancel)
// and the countdown sheet before a forced unmount (Force now, Cancel, seconds left).
//
// The window only shows; its controller decides. The alert's choice comes as alertAnswered; the
// sheet's buttons as forceNowClicked and cancelAutoForceClicked.
class UnmountingWindow : public QDialog {
    Q_OBJECT
public:
    enum class AlertChoice { Retry, ForceUnmount, Cancel };

    explicit UnmountingWindow(QWidget* parent = nullptr);
    ~UnmountingWindow() override;

    QProgressBar* spinningWheel() const { return mSpinningWheel; }
    QDialog* preRollUnmountingWindow() const { return mPreRoll; }
    QLabel* secondsLeftField() const { return mSecondsLeftField; }
    QPushButton* forceNowButton() const { return mForceNow; }
    QPushButton* cancelAutoForceButton() const { return mCancelAutoForce; }
    // The failure alert while it is shown; null otherwise.
    QMessageBox* failureAlert() const { return mAlert; }

    void showForDrive(const QString& driveName);
    void setSpinning(bool spinning);
    // The alert "Unmouting concerned volumes failed." as a sheet of this window.
    void showFailureAlert();
    // The countdown sheet showing seconds.
    void beginPreRoll(const QString& seconds);
    void setSecondsLeft(const QString& seconds);
    void endPreRoll();
    // endUnmountingSheet: hides the window, its sheets and the busy indicator.
    void endUnmountingSheet();

signals:
    void alertAnswered(UnmountingWindow::AlertChoice choice);
    void forceNowClicked();
    // The countdown sheet shows seconds (each number in turn).
    void secondsShown(const QString& seconds);
    void cancelAutoForceClicked();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::UnmountingWindow> mUi;
    std::unique_ptr<Ui::PreRollUnmountingWindow> mPreRollUi;
    QLabel* mMessage = nullptr;
    QProgressBar* mSpinningWheel = nullptr;
    QDialog* mPreRoll = nullptr;
    QLabel* mSecondsLeftField = nullptr;
    QPushButton* mForceNow = nullptr;
    QPushButton* mCancelAutoForce = nullptr;
    QMessageBox* mAlert = nullptr;
};
