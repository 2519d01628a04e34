/*
 * Drives three swipes as a small state machine: analyzePrint() takes each result, and mCurrentStep
 * says which image it belongs to. Delays run through pauseThen(), which disables the buttons and
 * stores the next action in mAfterPause for the single timer mPause to run. beginWithFingerIndex()
 * resets all of this, so one sheet can serve several fingers in turn.
 */
#include "FendraRegisterSheetController.h"

#include "ui_FendraRegisterSheet.h"

#include "manager/views/SwipeFingerView.h"

FendraRegisterSheetController::FendraRegisterSheetController(QWidget* parent)
    : QDialog(parent)
    , mUi(std::make_unique<Ui::FendraRegisterSheet>())
{
    mUi->setupUi(this);
    setWindowModality(Qt::WindowModal);
    mPause.setSingleShot(true);
    connect(&mPause, &QTimer::timeout, this, [this] {
        mUi->butSucceed->setEnabled(true);
        mUi->butFailed->setEnabled(true);
        // Moved to a local first, because the action may call end(), which resets mAfterPause; the
        // function would otherwise be destroyed while it runs.
        if (auto then = std::move(mAfterPause))
            then();
    });
    connect(mUi->butSucceed, &QPushButton::clicked, this, &FendraRegisterSheetController::succeed);
    connect(mUi->butFailed, &QPushButton::clicked, this, &FendraRegisterSheetController::failed);
}

// Defined here, where the Ui class is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
FendraRegisterSheetController::~FendraRegisterSheetController() = default;

SwipeFingerView* FendraRegisterSheetController::swipeView(int step) const
{
    switch (step) {
    case 1: return mUi->img1;
    case 2: return mUi->img2;
    case 3: return mUi->img3;
    default: return nullptr;
    }
}

QPushButton* FendraRegisterSheetController::succeedButton() const { return mUi->butSucceed; }
QPushButton* FendraRegisterSheetController::failedButton() const { return mUi->butFailed; }
QLabel* FendraRegisterSheetController::label() const { return mUi->label; }

void FendraRegisterSheetController::setPauses(std::chrono::milliseconds failed, std::chrono::milliseconds succeeded)
{
    mFailedPause = failed;
    mSucceededPause = succeeded;
}

QString FendraRegisterSheetController::instructionForFinger(int index)
{
    static const char* const names[] = { "thumb", "index finger", "middle finger", "ring finger", "little finger" };
    // Both hands share the five names through the remainder: index 7 gives 7 % 5 = 2, so "Swipe
    // your right middle finger." Outside 0 to 9 the plain word "finger" is used, which also keeps
    // a negative remainder from indexing the array.
    const QString name = index >= 0 && index <= 9 ? QString::fromLatin1(names[index % 5]) : QStringLiteral("finger");
    return (index <= 4 ? QStringLiteral("Swipe your left %1.") : QStringLiteral("Swipe your right %1.")).arg(name);
}

void FendraRegisterSheetController::beginWithFingerIndex(int index)
{
    // Drops a pause left from an earlier run, whose action would otherwise change the images or
    // label of the new one.
    mPause.stop();
    mAfterPause = nullptr;
    mUi->butSucceed->setEnabled(true);
    mUi->butFailed->setEnabled(true);
    mMessage = instructionForFinger(index);
    setLabelString(mMessage);
    mPrintValue = 0;
    mUi->img1->setImageState(SwipeFingerView::Swiping);
    mUi->img2->setImageState(SwipeFingerView::Waiting);
    mUi->img3->setImageState(SwipeFingerView::Waiting);
    mCurrentStep = 1;
    open();
}

void FendraRegisterSheetController::setLabelString(const QString& text, bool warning)
{
    mLabelString = text;
    mUi->label->setText(text);
    mUi->label->setStyleSheet(warning ? QStringLiteral("color: red;") : QString());
    // Paints the new text at once instead of at the next pass of the event loop.
    mUi->label->repaint();
    emit labelStringChanged();
}

void FendraRegisterSheetController::pauseThen(std::chrono::milliseconds pause, std::function<void()> then)
{
    mUi->butSucceed->setEnabled(false);
    mUi->butFailed->setEnabled(false);
    mAfterPause = std::move(then);
    mPause.start(pause);
}

void FendraRegisterSheetController::analyzePrint(int value)
{
    // Disabled buttons stop clicks only. This also drops results from direct calls, so a further
    // swipe cannot register the finger twice during the final pause.
    if (mPause.isActive())
        return;
    switch (mCurrentStep) {
    case 1:
        if (value == 0)
            return failedSwipe(mUi->img1);
        mPrintValue = value;
        mUi->img1->setImageState(SwipeFingerView::Succeeded);
        mUi->img2->setImageState(SwipeFingerView::Swiping);
        mCurrentStep = 2;
        break;
    case 2:
        // A failed swipe needs no test of its own: the stored value is never 0 here, so 0 always
        // differs, as in 0 against 174.
        if (value != mPrintValue)
            return failedSwipe(mUi->img2);
        mUi->img2->setImageState(SwipeFingerView::Succeeded);
        mUi->img3->setImageState(SwipeFingerView::Swiping);
        mCurrentStep = 3;
        break;
    case 3:
        if (value != mPrintValue)
            return failedSwipe(mUi->img3);
        mUi->img3->setImageState(SwipeFingerView::Succeeded);
        setLabelString(QStringLiteral("Successfully registered!"));
        pauseThen(mSucceededPause, [this] {
            // Emitted before end(), so directly connected receivers run while the sheet is still
            // open.
            emit fingerRegistered(mPrintValue);
            end();
        });
        break;
    default:
        break;
    }
}

// Leaves mCurrentStep and mPrintValue as they are, so only this swipe is repeated and earlier good
// ones still count.
void FendraRegisterSheetController::failedSwipe(SwipeFingerView* view)
{
    view->setImageState(SwipeFingerView::Failed);
    setLabelString(QStringLiteral("Swipe more slowly"), true);
    pauseThen(mFailedPause, [this, view] {
        view->setImageState(SwipeFingerView::Swiping);
        setLabelString(mMessage);
    });
}

void FendraRegisterSheetController::end()
{
    mPause.stop();
    // Ending during the final pause also discards the pending fingerRegistered().
    mAfterPause = nullptr;
    mUi->butSucceed->setEnabled(true);
    mUi->butFailed->setEnabled(true);
    // The result is Accepted even when no finger was registered; only fingerRegistered() tells the
    // two apart.
    done(QDialog::Accepted);
}
