// The status icon's blink sequence.

#include "Controllers/StatusItem/StatusIconBlinker.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace {

struct Recorded {
    explicit Recorded(StatusIconBlinker& blinker)
    {
        // The connection is tied to the blinker, not to this object, and the lambda captures this.
        // The blinker must therefore show nothing more once Recorded is gone, which the tests
        // ensure by waiting for the sequence to end.
        QObject::connect(&blinker, &StatusIconBlinker::imageShown, [this](const QString& name) { shown << name; });
    }
    QStringList shown;
};

}  // namespace

TEST(StatusIconBlinkerTest, ASequenceAlternatesFiveTicksAndEndsOnTheRestingImage)
{
    StatusIconBlinker blinker;
    blinker.setInterval(std::chrono::milliseconds(1));
    blinker.setRestingImage("rest");
    Recorded recorded(blinker);
    blinker.start("second");
    EXPECT_TRUE(blinker.isBlinking());
    ASSERT_TRUE(testing_support::waitFor([&] { return !blinker.isBlinking(); }));
    ASSERT_FALSE(blinker.isBlinking());
    // The fifth tick shows the resting image and then ends on it.
    EXPECT_EQ(recorded.shown, QStringList({ "second", "rest", "second", "rest", "second", "rest", "rest" }));
    EXPECT_EQ(blinker.shownImage(), QStringLiteral("rest"));
}

TEST(StatusIconBlinkerTest, AStartWhileBlinkingOnlyReplacesTheSecondImage)
{
    StatusIconBlinker blinker;
    blinker.setInterval(std::chrono::milliseconds(1));
    blinker.setRestingImage("rest");
    Recorded recorded(blinker);
    blinker.start("first");
    blinker.start("LockedBlink");
    EXPECT_EQ(recorded.shown, QStringList({ "first" }));
    ASSERT_TRUE(testing_support::waitFor([&] { return !blinker.isBlinking(); }));
    // The second start neither shows its image at once nor starts the count again. Seven entries
    // remain: "first" at the start, then rest, LockedBlink, rest, LockedBlink, rest on the five
    // ticks, and the closing rest.
    EXPECT_EQ(recorded.shown, QStringList({ "first", "rest", "LockedBlink", "rest", "LockedBlink", "rest", "rest" }));
}
