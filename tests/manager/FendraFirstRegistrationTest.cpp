// The fingerprint first registration panel and its swipe sheet, driven directly offscreen with
// the pauses shortened.

#include "Controllers/DeviceController.h"
#include "RecordingAlertPresenter.h"
#include "manager/PanelIds.h"
#include "manager/panels/FendraFirstRegistrationPanelController.h"
#include "manager/sheets/FendraRegisterSheetController.h"
#include "manager/views/SwipeFingerView.h"
#include "tests/support/TypedSecrets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Each test gets a freshly built panel, so fingers and texts from one test do not reach the next.
// The tests act on widgets found by object name, or call the panel's and sheet's methods directly,
// and read the outcome back from accessors, button pictures and recorded alerts. Finger values and
// the sheet's step change partly after timed pauses, so those results are polled with the event
// loop running.
class FendraFirstRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both pauses shrink to 30 ms, so waiting one out costs little while a test can still look
        // at the paused state right after a click.
        panel.sheet()->setPauses(30ms, 30ms);
        // A Qt child widget counts as visible once its ancestors are shown, so the view is shown
        // before any visibility check.
        panel.view()->show();
    }

    // Searches the view's whole widget tree by Qt object name and type. A wrong name or type gives
    // null, which the callers dereference at once, so renaming a widget in the panel means
    // renaming it here too.
    template <class Widget>
    Widget* child(const char* name) const { return panel.view()->findChild<Widget*>(QString::fromLatin1(name)); }

    FendraRegisterSheetController* sheet() const { return panel.sheet(); }
    // The button's picture is read from a property rather than compared as an image.
    // "finger-active" is the selected finger, "finger-reg" a registered one and
    // "finger-active-reg" both at once.
    QString picture(int finger) const { return panel.fingerButton(finger)->property("picture").toString(); }

    // Clicks a finger and swipes well three times, waiting out the closing pause.
    bool registerFinger(int finger)
    {
        // The sheet opens for a finger whose value is still 0. A registered finger is merely
        // selected by the click, so this helper is for unregistered ones.
        QTest::mouseClick(panel.fingerButton(finger), Qt::LeftButton);
        for (int swipe = 0; swipe < 3; ++swipe)
            QTest::mouseClick(sheet()->succeedButton(), Qt::LeftButton);
        // Both conditions are needed: the value shows that the registration was stored, the hidden
        // sheet that the closing pause is over and the next finger can be clicked.
        return QTest::qWaitFor([&] { return panel.fingerValue(finger) != 0 && !sheet()->isVisible(); }, 5000);
    }

    // Declared before the panel, so the recorder is constructed first and destroyed last and
    // covers the panel's whole life.
    RecordingAlertPresenter alerts;
    FendraFirstRegistrationPanelController panel { nullptr };
};

TEST(FendraRegisterSheet, FingerPromptsNameTheHandAndFinger)
{
    // Indices 0 to 4 run from the left thumb to the left little finger and 5 to 9 do the same on
    // the right, so 6 is the right hand's second finger. Index 12 is past the ten fingers: the
    // prompt keeps the right hand and leaves the finger unnamed.
    const std::pair<int, const char*> cases[] = {
        { 0, "Swipe your left thumb." },
        { 4, "Swipe your left little finger." },
        { 5, "Swipe your right thumb." },
        { 6, "Swipe your right index finger." },
        { 8, "Swipe your right ring finger." },
        { 12, "Swipe your right finger." },
    };
    for (const auto& [index, text] : cases)
        EXPECT_EQ(FendraRegisterSheetController::instructionForFinger(index), text) << index;
}

TEST_F(FendraFirstRegistrationTest, ClickingAnUnregisteredFingerOpensTheSheetForIt)
{
    // This button stands for index 6, one after the right thumb's 5, as the prompt and the current
    // index below confirm.
    QTest::mouseClick(child<QPushButton>("mButFR2"), Qt::LeftButton);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(sheet()->labelString(), "Swipe your right index finger.");
    EXPECT_EQ(panel.currentFingerIndex(), 6);
    EXPECT_EQ(picture(6), "finger-active");
    // Swipe views are numbered from 1, like the steps. The first is ready for a swipe while the
    // second waits its turn.
    EXPECT_EQ(sheet()->swipeView(1)->state(), SwipeFingerView::Swiping);
    // The animation need not have begun when the click returns, so it is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet()->swipeView(1)->isAnimating(); }, 5000));
    EXPECT_EQ(sheet()->swipeView(2)->state(), SwipeFingerView::Waiting);
}

TEST_F(FendraFirstRegistrationTest, ThreeGoodSwipesRegister174AndTwoFingersEnableNext)
{
    ASSERT_TRUE(registerFinger(1));
    EXPECT_EQ(panel.fingerValue(1), 174);
    EXPECT_EQ(picture(1), "finger-active-reg");
    // One registered finger is not enough for Next; the second one below enables it.
    EXPECT_FALSE(child<QPushButton>("mButNext2")->isEnabled());

    ASSERT_TRUE(registerFinger(7));
    // Selecting finger 7 took the selection from finger 1, which stays registered.
    EXPECT_EQ(picture(1), "finger-reg");
    EXPECT_TRUE(child<QPushButton>("mButNext2")->isEnabled());

    // Removing one of the two disables Next again.
    QTest::mouseClick(panel.fingerButton(1), Qt::LeftButton);
    // A finger that already has a value is selected for removal instead of being swiped again.
    EXPECT_FALSE(sheet()->isVisible());
    EXPECT_EQ(picture(1), "finger-active-reg");
    // Asserted, because a click on a disabled button does nothing and the checks after it would
    // then mislead.
    ASSERT_TRUE(child<QPushButton>("mButRemove")->isEnabled());
    QTest::mouseClick(child<QPushButton>("mButRemove"), Qt::LeftButton);
    EXPECT_EQ(panel.fingerValue(1), 0);
    // Removal resets the value to 0 but leaves the finger selected.
    EXPECT_EQ(picture(1), "finger-active");
    EXPECT_FALSE(child<QPushButton>("mButNext2")->isEnabled());
}

TEST_F(FendraFirstRegistrationTest, AFailedSwipeShowsItsMessageTakesNoInputAndKeepsTheStep)
{
    QTest::mouseClick(panel.fingerButton(2), Qt::LeftButton);
    QTest::mouseClick(sheet()->succeedButton(), Qt::LeftButton);
    // One good swipe moved the sheet from step 1 to 2, so a failure that restarted the
    // registration would be told apart from one that keeps the step.
    ASSERT_EQ(sheet()->currentStep(), 2);
    QTest::mouseClick(sheet()->failedButton(), Qt::LeftButton);

    EXPECT_EQ(sheet()->labelString(), "Swipe more slowly");
    EXPECT_EQ(sheet()->swipeView(2)->state(), SwipeFingerView::Failed);
    EXPECT_FALSE(sheet()->succeedButton()->isEnabled());
    sheet()->analyzePrint(174);  // ignored during the pause
    // 174 is the value a good registration ends with, so the pause is what keeps the step at 2
    // here, not the value.
    EXPECT_EQ(sheet()->currentStep(), 2);

    // Once the pause is over, the finger's prompt, the swiping view and the buttons come back by
    // themselves, with no further click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet()->isPausing(); }, 5000));
    EXPECT_EQ(sheet()->labelString(), "Swipe your left middle finger.");
    EXPECT_EQ(sheet()->swipeView(2)->state(), SwipeFingerView::Swiping);
    EXPECT_EQ(sheet()->currentStep(), 2);
    EXPECT_TRUE(sheet()->succeedButton()->isEnabled());

    // A different value at step 2 fails as well.
    sheet()->analyzePrint(99);
    EXPECT_EQ(sheet()->labelString(), "Swipe more slowly");
    EXPECT_EQ(sheet()->currentStep(), 2);
}

TEST_F(FendraFirstRegistrationTest, TheLoginMustHoldOneToSixteenCharacters)
{
    struct Case {
        QString login;
        bool accepted;
    };
    // The two ends of the range: 16 characters are accepted, 0 and 17 are refused. The accepted
    // login comes first, so the later turns start from a panel that had already moved on to the
    // second tab.
    for (const Case& c : { Case { QString(16, 'a'), true }, Case { QString(), false }, Case { QString(17, 'a'), false } }) {
        // Returns to the first tab, without which the refused cases would still find the tab left
        // by the accepted one.
        panel.backToStep1();
        alerts.alerts.clear();
        child<QLineEdit>("mLoginEdit")->setText(c.login);
        EXPECT_EQ(child<QPushButton>("mButNext1")->isEnabled(), c.accepted) << c.login.size();
        // Called directly because a disabled button takes no click: the validation has to refuse
        // the login by itself, too.
        panel.validateStep1();
        EXPECT_EQ(child<QTabWidget>("mTabView")->currentIndex(), c.accepted ? 1 : 0) << c.login.size();
        EXPECT_EQ(alerts.alerts.size(), c.accepted ? 0 : 1) << c.login.size();
        if (!c.accepted) {
            EXPECT_EQ(alerts.alerts[0].messageText, "Enter a login");
            // A refused login is dropped from the field and is not taken over by the panel.
            EXPECT_TRUE(child<QLineEdit>("mLoginEdit")->text().isEmpty());
            EXPECT_TRUE(panel.mLogin().isEmpty());
        }
    }
}

TEST_F(FendraFirstRegistrationTest, AFirstUserIsAnAdministrator)
{
    panel.setIsFirstUser(true);
    // The box is checked and locked, so the first user cannot give up the administrator role.
    EXPECT_TRUE(child<QCheckBox>("mCheckAdmin")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("mCheckAdmin")->isEnabled());
    EXPECT_TRUE(child<QLabel>("mInstructionsLabel")->text().startsWith("To use your Fendra Hard Drive"));
    child<QLineEdit>("mLoginEdit")->setText("lea");
    panel.validateStep1();
    EXPECT_TRUE(panel.mIsAdmin());
    EXPECT_EQ(panel.mLogin(), "lea");
}

TEST_F(FendraFirstRegistrationTest, FinishNeedsMatchingPasswordsWhenAPasswordIsChosen)
{
    EXPECT_TRUE(child<QPushButton>("mButFinish")->isEnabled());
    child<QCheckBox>("mCheckPassword")->setChecked(true);
    EXPECT_FALSE(child<QPushButton>("mButFinish")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("mPassword1Edit")->isEnabled());

    child<QLineEdit>("mPassword1Edit")->setText("Secret-1");
    EXPECT_FALSE(child<QPushButton>("mButFinish")->isEnabled());
    // The strength follows the first field alone, before anything is repeated in the second.
    EXPECT_GT(panel.passwordStrength(), 0.0f);
    child<QLineEdit>("mPassword2Edit")->setText("Secret-2");
    EXPECT_FALSE(child<QPushButton>("mButFinish")->isEnabled());
    child<QLineEdit>("mPassword2Edit")->setText("Secret-1");
    EXPECT_TRUE(child<QPushButton>("mButFinish")->isEnabled());
    // Two equal texts of 17 characters are still refused, so matching is not the only condition.
    child<QLineEdit>("mPassword1Edit")->setText(QString(17, 'x'));
    child<QLineEdit>("mPassword2Edit")->setText(QString(17, 'x'));
    EXPECT_FALSE(child<QPushButton>("mButFinish")->isEnabled());

    child<QCheckBox>("mCheckPassword")->setChecked(false);
    EXPECT_TRUE(child<QPushButton>("mButFinish")->isEnabled());
    // Switching the password off empties the field and resets the strength, which is why Finish is
    // available again.
    EXPECT_TRUE(child<QLineEdit>("mPassword1Edit")->text().isEmpty());
    EXPECT_EQ(panel.passwordStrength(), 0.0f);
}

TEST_F(FendraFirstRegistrationTest, FinishAndSwitchingThePasswordOffKeepNothingTyped)
{
    QLineEdit* first = child<QLineEdit>("mPassword1Edit");
    QLineEdit* second = child<QLineEdit>("mPassword2Edit");
    panel.validateStep2();
    // Switching off comes first and leaves the box unchecked, so checking it again at the start of
    // the Finish round is a real change.
    for (const bool finish : { false, true }) {
        SCOPED_TRACE(finish ? "Finish" : "password switched off");
        child<QCheckBox>("mCheckPassword")->setChecked(true);
        // Typed key by key, since QLineEdit keeps an undo history of typed text, which setText
        // would clear.
        QTest::keyClicks(first, "Secret-1");
        QTest::keyClicks(second, "Secret-1");
        ASSERT_TRUE(child<QPushButton>("mButFinish")->isEnabled());
        if (finish)
            child<QPushButton>("mButFinish")->click();
        else
            child<QCheckBox>("mCheckPassword")->setChecked(false);
        EXPECT_TRUE(keepsNothingTyped(first));
        EXPECT_TRUE(keepsNothingTyped(second));
        EXPECT_EQ(panel.passwordStrength(), 0.0f);
    }
}
