// The buzzer family: its first question, the switch requests with their tokens, and the replies.

#include "BuzzerRequester.h"
#include "Controllers/DeviceController.h"
#include "FamilyTestSupport.h"
#include "Models/USB3comboButton.h"

#include <QObject>
#include <QPointer>
#include <QSignalSpy>

namespace {

const std::string kId = "buzzer";

// A test starts once the buzzer question has reached the service but before it is answered, so
// both controller flags still have their starting value. Replies are then given either through
// answer() or by calling the drive's _Result methods directly.
class BuzzerFamilyTest : public FamilyTest {
protected:
    void SetUp() override
    {
        controller = &startDrive(QStringLiteral("Usb3ComboDeviceWithButton"), kId);
        drive = deviceOf<USB3comboButton>(kId);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // the drive without checking it for null again.
        ASSERT_NE(drive, nullptr);
        ASSERT_TRUE(waitForCommand(kId, "Command_BuzzerSupported"));
    }

    // Switches the buzzer and waits until the request has reached the service.
    void request(bool on, QObject* delegate)
    {
        // The count is taken before the switch, so a second request waits for a second arrival.
        // Waiting for a fixed count of 1 would be satisfied by the first request, and the test
        // would go on too early.
        const int before = asked(kId, "Command_SetBuzzerStatus");
        drive->setBuzzerEnabled(on, delegate);
        ASSERT_TRUE(waitForCommand(kId, "Command_SetBuzzerStatus", before + 1));
    }

    DeviceController* controller = nullptr;
    USB3comboButton* drive = nullptr;
};

}  // namespace

TEST_F(BuzzerFamilyTest, AsksWhetherItHasABuzzerAfterTheDeviceQuestionsWithoutDelayingAvailability)
{
    const std::vector<std::string> first = commands(kId);
    // This must be a fatal check, because begin() + 4 below would run past the end of a shorter
    // list. Further commands may follow the four; their order is left open.
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
              (std::vector<std::string> { "Command_GetDeviceName", "Command_GetDeviceFeatures",
                                          "Command_GetDeviceButtonState", "Command_BuzzerSupported" }));
    EXPECT_TRUE(argumentsOf(kId, "Command_BuzzerSupported")[0].isEmpty());
    // The buzzer question is never answered here, and the drive is available all the same.
    EXPECT_TRUE(waitUntil([&] { return controller->isAvailable(); }));
    EXPECT_FALSE(controller->isBuzzerSupported());
    EXPECT_FALSE(controller->isBuzzerEnabled());
}

TEST_F(BuzzerFamilyTest, SupportReplies)
{
    struct Case {
        QStringList reply;
        bool supported;
    };
    // Zero stands for "supported" here. The texts "none" and " 0x" count as supported too, which
    // fits reading a leading number and taking 0 when there is none, while "1" and "-1" mean no
    // buzzer.
    const Case cases[] = {
        { { "0" }, true }, { { "1" }, false }, { { "-1" }, false }, { { "none" }, true }, { { " 0x" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.join(',').toStdString());
        // The flag is first set to the opposite of the expected value, so a reply that left it
        // alone would fail the case.
        controller->setIsBuzzerSupported(!c.supported);
        drive->Command_BuzzerSupported_Result(c.reply);
        EXPECT_EQ(controller->isBuzzerSupported(), c.supported);
    }
    controller->setIsBuzzerSupported(true);
    // The spy is made after the flag has been set to true, so its count covers the empty reply
    // alone.
    QSignalSpy told(controller, &DeviceController::isBuzzerSupportedChanged);
    drive->Command_BuzzerSupported_Result({});
    EXPECT_TRUE(controller->isBuzzerSupported());
    EXPECT_EQ(told.count(), 0) << "an empty reply changes nothing";
}

TEST_F(BuzzerFamilyTest, ASuccessfulSwitchTurnsTheControllerFlagAndTellsNobody)
{
    BuzzerRequester requester;
    request(true, &requester);
    // The arguments are the wanted state and then the token. Tokens count up from 1 per request
    // sent: this one is { "1", "1" }, and the switch-off at the end is { "0", "2" }, as the
    // skipped request in between uses none.
    EXPECT_EQ(argumentsOf(kId, "Command_SetBuzzerStatus")[0], (QStringList { "1", "1" }));
    EXPECT_FALSE(controller->isBuzzerEnabled()) << "only the reply changes the flag";
    EXPECT_EQ(drive->pendingBuzzerRequests(), 1);

    ASSERT_TRUE(answer(kId, "Command_SetBuzzerStatus", { "0", "1" }, [&] { return controller->isBuzzerEnabled(); }));
    EXPECT_TRUE(requester.failures.empty());
    EXPECT_EQ(drive->pendingBuzzerRequests(), 0);

    // Already on: nothing is sent.
    drive->setBuzzerEnabled(true, &requester);
    // The round trip gives a request sent by mistake time to arrive; without it, a count of 1
    // would prove nothing.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(asked(kId, "Command_SetBuzzerStatus"), 1);

    request(false, &requester);
    EXPECT_EQ(argumentsOf(kId, "Command_SetBuzzerStatus")[1], (QStringList { "0", "2" }));
}

TEST_F(BuzzerFamilyTest, AFailedSwitchTellsTheRequesterOfThatTokenOnly)
{
    BuzzerRequester first;
    BuzzerRequester second;
    request(true, &first);
    request(true, &second);
    // Replies in the other order; the second token fails.
    drive->Command_SetBuzzerStatus_Result({ "5", "2" });
    EXPECT_FALSE(controller->isBuzzerEnabled());
    ASSERT_EQ(second.failures.size(), 1u);
    EXPECT_EQ(second.failures[0], drive);
    EXPECT_TRUE(first.failures.empty());

    // A token that is no longer (or never was) pending informs nobody.
    drive->Command_SetBuzzerStatus_Result({ "5", "2" });
    drive->Command_SetBuzzerStatus_Result({ "5", "99" });
    EXPECT_EQ(second.failures.size(), 1u);
    EXPECT_TRUE(first.failures.empty());
    EXPECT_EQ(drive->pendingBuzzerRequests(), 1);
}

// Both requests are sent because the flag stays off until a reply comes. A success reply turns the
// flag over instead of storing the state asked for: off, on after token 1, off again after token
// 2. A null requester is accepted.
TEST_F(BuzzerFamilyTest, TwoRequestsBeforeEitherReplyTurnTheFlagTwice)
{
    request(true, nullptr);
    request(true, nullptr);
    EXPECT_EQ(argumentsOf(kId, "Command_SetBuzzerStatus")[1], (QStringList { "1", "2" }));
    ASSERT_TRUE(answer(kId, "Command_SetBuzzerStatus", { "0", "1" }, [&] { return controller->isBuzzerEnabled(); }));
    ASSERT_TRUE(answer(kId, "Command_SetBuzzerStatus", { "0", "2" }, [&] { return !controller->isBuzzerEnabled(); }));
    EXPECT_EQ(drive->pendingBuzzerRequests(), 0);
}

TEST_F(BuzzerFamilyTest, RepliesWithOtherThanTwoElementsChangeNothingAndKeepTheRequest)
{
    BuzzerRequester requester;
    request(true, &requester);
    // A reply needs exactly two elements. Even { "5", "1", "x" }, which begins with a failure for
    // the pending token 1, is dropped because of its third element, so one request serves all the
    // rounds.
    for (const QStringList& reply : { QStringList {}, QStringList { "0" }, QStringList { "0", "1", "x" },
                                      QStringList { "5" }, QStringList { "5", "1", "x" } }) {
        SCOPED_TRACE(reply.join(',').toStdString());
        drive->Command_SetBuzzerStatus_Result(reply);
        EXPECT_FALSE(controller->isBuzzerEnabled());
        EXPECT_TRUE(requester.failures.empty());
        EXPECT_EQ(drive->pendingBuzzerRequests(), 1);
    }
}

TEST_F(BuzzerFamilyTest, ARequesterGoneBeforeTheReplyIsNotCalled)
{
    // Held by a smart pointer so that the test can destroy the requester while its request is
    // still pending.
    auto requester = std::make_unique<BuzzerRequester>();
    QPointer<BuzzerRequester> watch = requester.get();
    request(true, requester.get());
    requester.reset();
    ASSERT_TRUE(watch.isNull());
    drive->Command_SetBuzzerStatus_Result({ "3", "1" });
    // The failure still uses up the pending entry for token 1, although there is nobody left to
    // tell.
    EXPECT_EQ(drive->pendingBuzzerRequests(), 0);
    EXPECT_FALSE(controller->isBuzzerEnabled());
}

TEST_F(BuzzerFamilyTest, BuzzerStatusMessagesSetTheControllerFlag)
{
    struct Case {
        const char* value;
        bool enabled;
    };
    // Here the number 1 means on, the reverse of the support reply, where 0 means yes. The values
    // are ordered so that each one must turn the flag over from the state the previous one left.
    for (const Case& c : { Case { "1", true }, Case { "0", false }, Case { "1", true }, Case { "2", false },
                           Case { " 1", true }, Case { "yes", false } }) {
        SCOPED_TRACE(c.value);
        drive->Command_GetBuzzerStatus_Result({ QString::fromUtf8(c.value) });
        EXPECT_EQ(controller->isBuzzerEnabled(), c.enabled);
    }
    drive->Command_GetBuzzerStatus_Result({});
    EXPECT_FALSE(controller->isBuzzerEnabled());
}

