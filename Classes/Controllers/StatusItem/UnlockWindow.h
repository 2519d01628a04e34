#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
namespace Ui {
class UnlockWindow;
}

// The log-in window that unlocks a drive (form UnlockWindow.ui): a user name, a password, OK and Cancel, an error line
// hidden until an error, and a busy indicator while an answer is awaited.
//
// Typing keeps each field to 16 characters without special characters at its end; OK is enabled
// exactly when both fields hold text. The window only shows; its controller decides (okClicked,
// cancelClicked). Its content is 230 points high, 20 more while an error line is shown.
class UnlockWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentHeight = 230;
    static constexpr int kErrorGrowth = 20;
    static constexpr int kMaximumLength = 16;

    explicit UnlockWindow(QWidget* parent = nullptr);
    ~UnlockWindow() override;

    QLineEdit* loginField() const { return mLoginField; }
    QLineEdit* pwField() const { return mPwField; }
    QPushButton* okButton() const { return mOkButton; }
    QPushButton* cancelButton() const { return mCancelButton; }
    QLabel* errorMsg() const { return mErrorMsg; }
    QProgressBar* isWaitingSpinning() const { return mSpinning; }

    // Shows the window for the drive named driveName, in front and active.
    void showForDrive(const QString& driveName);
    // controlTextDidChange: trims both fields, then enableOkButton.
    void fieldsEdited();
    void enableOkButton();
    // Empties both fields, leaving no undo step that would bring their text back.
    void emptyFields();
    // Empties both fields, puts the focus in the user-name field and disables OK.
    void resetFields();
    // Enables or disables OK and both fields while an answer is awaited, with the busy indicator.
    void setWaiting(bool waiting);
    // displayErrorMsg: the first error makes the window 20 points taller.
    void displayErrorMsg(const QString& text);
    // endAuthentificationWindow: hides, empties, hides the error line, height back to 230.
    void endAuthentificationWindow();

signals:
    void okClicked();
    void cancelClicked();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::UnlockWindow> mUi;
    QLabel* mPrompt = nullptr;
    QLineEdit* mLoginField = nullptr;
    QLineEdit* mPwField = nullptr;
    QLabel* mErrorMsg = nullptr;
    QProgressBar* mSpinning = nullptr;
    QPushButton* mOkButton = nullptr;
    QPushButton* mCancelButton = nullptr;
};
