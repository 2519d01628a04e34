#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QLabel;
class QPushButton;
class SwipeFingerView;

namespace Ui {
class FendraRegisterSheet;
}

// The sheet that registers one finger with three swipes: a first good swipe (a value other than
// 0) gives the finger's value, the two next must repeat it. A failed swipe shows "Swipe more
// slowly" for a pause and keeps the step; after the third good swipe "Successfully registered!"
// shows for a pause, then fingerRegistered(value) and the sheet closes. During a pause the swipe
// buttons take no input; nothing blocks the event loop. Main thread only.
class FendraRegisterSheetController : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString labelString READ labelString NOTIFY labelStringChanged)
public:
    explicit FendraRegisterSheetController(QWidget* parent = nullptr);
    ~FendraRegisterSheetController() override;

    // Starts the three swipes for finger index (0-4 left hand, 5-9 right, thumb first) and shows
    // the sheet window-modal.
    void beginWithFingerIndex(int index);
    // One swipe's result: 174 from the good-swipe button, 0 from the failed one.
    void analyzePrint(int value);
    void succeed() { analyzePrint(kGoodSwipe); }
    void failed() { analyzePrint(0); }
    // Ends the sheet.
    void end();

    // The pauses after a failed swipe (2 s) and after the registration (1 s); tests shorten them.
    void setPauses(std::chrono::milliseconds failed, std::chrono::milliseconds succeeded);

    int currentStep() const { return mCurrentStep; }
    int printValue() const { return mPrintValue; }
    QString message() const { return mMessage; }
    QString labelString() const { return mLabelString; }
    bool isPausing() const { return mPause.isActive(); }
    SwipeFingerView* swipeView(int step) const;
    QPushButton* succeedButton() const;
    QPushButton* failedButton() const;
    QLabel* label() const;

    static constexpr int kGoodSwipe = 174;
    // "Swipe your left thumb." ... for a finger index.
    static QString instructionForFinger(int index);

signals:
    void labelStringChanged();
    void fingerRegistered(int value);

private:
    void setLabelString(const QString& text, bool warning = false);
    void failedSwipe(SwipeFingerView* view);
    void pauseThen(std::chrono::milliseconds pause, std::function<void()> then);

    std::unique_ptr<Ui::FendraRegisterSheet> mUi;
    QString mMessage;
    QString mLabelString;
    int mCurrentStep = 1;
    int mPrintValue = 0;
    QTimer mPause;
    std::function<void()> mAfterPause;
    std::chrono::milliseconds mFailedPause { 2000 };
    std::chrono::milliseconds mSucceededPause { 1000 };
};
