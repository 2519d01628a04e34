// The one-request-at-a-time helper of the drives' reading chains, and a drive part used on its
// own with a recording sender.

#include "Models/FrontLEDSupport.h"
#include "Models/RequestSequence.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

struct Recorder {
    QStringList sent;  // "command arguments..."
    // The returned function holds this, so the recorder must outlive whatever it is given to; the
    // tests declare it first. "A" with argument "0" is recorded as "A 0", and "B" without
    // arguments as plain "B".
    SendDeviceCommand sender()
    {
        return [this](const QString& command, const QStringList& arguments) {
            sent.append((QStringList { command } + arguments).join(QLatin1Char(' ')));
        };
    }
};

TEST(RequestSequenceTest, SendsOneRequestPerReplyAndStopsAtTheEndOrWhenFinished)
{
    Recorder recorder;
    RequestSequence sequence(recorder.sender());
    EXPECT_FALSE(sequence.sendNext()) << "nothing runs before start";
    sequence.start({ { "A", { "0" } }, { "A", { "1" } }, { "B", {} } });
    EXPECT_TRUE(sequence.isRunning());
    // start sends the first request itself, so three requests take two successful sendNext calls
    // and the third returns false.
    EXPECT_EQ(recorder.sent, (QStringList { "A 0" }));
    EXPECT_TRUE(sequence.sendNext());
    EXPECT_TRUE(sequence.sendNext());
    EXPECT_FALSE(sequence.sendNext()) << "no request left";
    EXPECT_TRUE(sequence.isRunning()) << "the chain runs until finished";
    EXPECT_EQ(recorder.sent, (QStringList { "A 0", "A 1", "B" }));

    // The previous chain was never finished, so this also shows that start replaces a running one.
    // Only "C" goes out; finish drops "D".
    sequence.start({ { "C", {} }, { "D", {} } });
    sequence.finish();
    EXPECT_FALSE(sequence.sendNext());
    EXPECT_EQ(recorder.sent.last(), QStringLiteral("C"));

    // An empty list never starts running, unlike a used-up chain, which runs until finish.
    sequence.start({});
    EXPECT_FALSE(sequence.isRunning());
}

TEST(RequestSequenceTest, APartWorksForAnyOwnerThatGivesItASender)
{
    Recorder recorder;
    FrontLEDSupport led(recorder.sender());
    QSignalSpy support(&led, &FrontLEDSupport::hasLEDSupportChanged);
    led.readSupport();
    // The reply "0" counts as supported here, and handling it sends the status request without
    // further prompting.
    led.Command_LEDSupported_Result({ "0" });
    EXPECT_TRUE(led.hasLEDSupport());
    EXPECT_EQ(support.count(), 1);
    EXPECT_EQ(recorder.sent, (QStringList { "Command_LEDSupported", "Command_GetLEDStatus" }));
}

}  // namespace
