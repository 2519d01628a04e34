#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class ForwarderDispatcherObject;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The common frame of the sheets that ask a drive's users for names and passwords: a
// window-modal dialog of labelled fields, an error line, a waiting indicator and OK and Cancel.
//
// Every field keeps at most 16 characters and none of the forbidden ones, whatever is typed or
// pasted; OK is enabled exactly when every checked field holds 1 to 16 characters. The first
// error grows the window by kErrorLineHeight (top edge kept), later ones only replace the text;
// finishSheet() hides the window, empties every field and restores the base height. A wait for
// the drive's answer ends with the error "The drive did not answer" after answerTimeoutMs(); an
// answer that comes after that is dropped with one trace line (the user may press OK again).
// Fields are emptied with nothing typed left behind (no undo step brings it back).
// Main thread only.
class UserSheet : public QDialog {
    Q_OBJECT
    Q_PROPERTY(float passwordStrength READ passwordStrength WRITE setPasswordStrength NOTIFY passwordStrengthChanged)

public:
    static constexpr int kErrorLineHeight = 20;
    static constexpr int kWidth = 360;

    // The time a sheet or panel waits for an answer before it reports none (tests shorten it).
    static int answerTimeoutMs();
    static void setAnswerTimeoutMs(int milliseconds);

    int baseHeight() const { return mBaseHeight; }
    QPushButton* okButton() const { return mOkButton; }
    QPushButton* cancelButton() const { return mCancelButton; }
    QLabel* errorMsg() const { return mErrorMsg; }
    QProgressBar* waitingIndicator() const { return mWaiting; }
    bool isWaiting() const { return mIsWaiting; }

    // OK enabled exactly when each checked field holds 1 to 16 characters.
    void enableOkButton();
    // Shows text in the error line, growing the window once while the line is hidden.
    void displayErrorMsg(const QString& text);

    float passwordStrength() const { return mStrength; }
    // Stores only a changed value.
    void setPasswordStrength(float strength);

signals:
    void passwordStrengthChanged();

protected:
    UserSheet(QWidget* parent, const QString& title, int baseHeight, bool errorGrowsWindow);
    ~UserSheet() override;

    QLineEdit* addField(const QString& label, bool secret);
    QCheckBox* addCheckBox(const QString& text);
    // Adds the strength display, following field's text.
    void addStrength(QLineEdit* field);
    void setCheckedFields(const QList<QLineEdit*>& fields) { mChecked = fields; }

    // Opens the sheet, modal to the window that shows its parent; the waiting indicator is stopped.
    void showOn();
    // Hides the sheet when it is shown; then empties the fields, hides the error line, stops the
    // waiting indicator, sets the strength to 0, disables OK and restores the base height.
    void finishSheet();
    // Starts or stops the indicator and the answer timer.
    void setWaiting(bool waiting);
    // Called when the answer timer ran out: the waiting state ends with an error.
    virtual void answerTimedOut();
    // True while an answer is awaited; otherwise traces that the answer named answer is dropped
    // (it came after the time-out, or unasked) and answers false.
    bool takesAnswer(const char* answer) const;
    // Empties a field: its text is dropped, and no undo step keeps it.
    static void emptyField(QLineEdit* field);

    // The sheet's own forwarder (answers reach the sheet's Command_..._Result handlers): opened
    // under name, or the first free "<name>_<n>"; closed at the end of the sheet. Closed while
    // the forwarder delivers an answer (answerArrived), it is deleted from the event loop.
    void openForwarder(const QString& name);
    void closeForwarder();
    QString forwarderName() const;
    // Marks the delivery of an answer by the sheet's forwarder while it lives.
    class AnswerScope {
    public:
        explicit AnswerScope(UserSheet& sheet) : mSheet(sheet) { ++mSheet.mAnswersInProgress; }
        ~AnswerScope() { --mSheet.mAnswersInProgress; }
    private:
        UserSheet& mSheet;
    };

private:
    void fieldEdited();

    int mBaseHeight;
    bool mErrorGrowsWindow;
    QFormLayout* mForm = nullptr;
    QLabel* mErrorMsg = nullptr;
    QProgressBar* mWaiting = nullptr;
    QProgressBar* mStrengthBar = nullptr;
    QLineEdit* mStrengthField = nullptr;
    QPushButton* mOkButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QTimer* mAnswerTimer = nullptr;
    QList<QLineEdit*> mFields;
    QList<QLineEdit*> mChecked;
    float mStrength = 0;
    bool mIsWaiting = false;
    ForwarderDispatcherObject* mForwarder = nullptr;
    int mAnswersInProgress = 0;
};
