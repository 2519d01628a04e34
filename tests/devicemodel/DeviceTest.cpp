// A drive's first initialisation against a service played in this process, over the real ports;
// the tests choose the order of the replies.

#include "Controllers/DeviceController.h"
#include "FakeDrive.h"
#include "InProcessService.h"
#include "Models/Device.h"
#include "dispatcher/DispatcherRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A started controller for one drive, with what its observers heard. Every name, features,
// events, information and disk-number reply re-evaluates availability, which the controller
// announces on each call; the button-state reply calls the button setter.
struct Drive {
    // The name under which the service listens for this drive; the device's own forwarder adds
    // "_client" to it.
    std::string id;
    // Some tests reset it to end a drive early; device() must not be called after that.
    std::unique_ptr<DeviceController> controller;
    int availabilityCalls = 0;
    // Counts changes from false to true only; 1 at the end means available exactly once.
    int becameAvailable = 0;
    int buttonCalls = 0;

    Device* device() const { return controller->mDevice(); }
};

// The button state is the one first reply that sets no availability flag. This decides which
// counter reply() watches and which step completes a drive.
bool isFlagged(const std::string& command) { return command != "Command_GetDeviceButtonState"; }

class DeviceChainTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The controllers go before the root in which their forwarders are registered.
        drives.clear();
        DispatcherRoot::destroy();
    }

    // Creates and starts a controller whose questions stay open until the test answers them. The
    // reference stays valid when more drives follow, because the vector holds pointers and moves
    // only those.
    Drive& newDrive(const QString& type = QStringLiteral("kyroStandard"))
    {
        auto drive = std::make_unique<Drive>();
        // Entries stay in drives even when their controller has been reset, so the numbers go on
        // rising and no id is used twice within a test.
        drive->id = "drive" + std::to_string(drives.size() + 1);
        // Must come before start(), which sends the first commands at once.
        service.listen(drive->id);
        drive->controller = std::make_unique<DeviceController>(type, QString::fromStdString(drive->id));
        // drive is moved into the vector below, so the handlers capture the plain pointer, which
        // stays the same.
        Drive* raw = drive.get();
        QObject::connect(raw->controller.get(), &DeviceController::isAvailableChanged, [raw](bool oldValue, bool newValue) {
            ++raw->availabilityCalls;
            // Adds 1 for a change from false to true, otherwise 0.
            raw->becameAvailable += !oldValue && newValue;
        });
        QObject::connect(raw->controller.get(), &DeviceController::isButtonEnabledChanged,
                         [raw](bool, bool) { ++raw->buttonCalls; });
        raw->controller->start();
        drives.push_back(std::move(drive));
        return *raw;
    }

    // Answers the drive's oldest pending command named command and waits until it is handled.
    void reply(Drive& drive, const std::string& command, const QStringList& arguments)
    {
        // A button reply does not move the availability counter, so waiting on the wrong one would
        // end in a timeout.
        int& counter = isFlagged(command) ? drive.availabilityCalls : drive.buttonCalls;
        // Read before the answer is sent; read afterwards, it might already include the call the
        // test waits for.
        const int before = counter;
        ASSERT_TRUE(service.answerWhenAsked(drive.id, command, arguments)) << command << " was not asked";
        // Waits until the device has acted on the reply, not merely until it was sent, so the
        // caller can check the device's state right away.
        ASSERT_TRUE(waitUntil([&] { return counter > before; })) << command << " was not handled";
    }

    // Answers with the fake drive's standard reply. The command must be one that the fake has an
    // answer for, since the result is dereferenced unchecked.
    void reply(Drive& drive, const std::string& command, const FakeDrive& fake = FakeDrive())
    {
        reply(drive, command, *fake.answerTo(command));
    }

    // Answers a reply that the device is expected to ignore, and lets it arrive.
    void replyIgnored(Drive& drive, const std::string& command, const QStringList& arguments)
    {
        // An ignored reply moves no counter, so reply() would wait in vain; a round trip lets it
        // arrive instead.
        ASSERT_TRUE(service.answerWhenAsked(drive.id, command, arguments));
        EXPECT_TRUE(serviceRoundTrip());
    }

    // Answers the six first commands with the information before the disk number, the order that
    // ends the first initialisation.
    void completeFirstInit(Drive& drive, const FakeDrive& fake = FakeDrive())
    {
        for (const char* command : { "Command_GetDeviceName", "Command_GetDeviceFeatures", "Command_GetDeviceEvents",
                                     "Command_GetDeviceInfo", "Command_GetDiskNumber", "Command_GetDeviceButtonState" })
            reply(drive, command, fake);
    }

    // Counts what has reached the service so far. To prove that nothing more was sent, a test has
    // to make a round trip first.
    int asked(const Drive& drive, const std::string& command) const { return service.count(drive.id, command); }

    InProcessService service;
    std::vector<std::unique_ptr<Drive>> drives;
};

// Every order in which the first replies can arrive: the name before the disk number, the
// features before the events before the information, the button state anywhere.
std::vector<std::vector<std::string>> replyOrders()
{
    std::vector<std::string> order(std::begin(kFirstInitCommands), std::end(kFirstInitCommands));
    // next_permutation runs from the sorted order to the last one; started anywhere else it would
    // skip the orders before it.
    std::sort(order.begin(), order.end());
    std::vector<std::vector<std::string>> orders;
    const auto position = [](const std::vector<std::string>& o, const char* c) {
        return std::find(o.begin(), o.end(), c) - o.begin();
    };
    // The test comes after the body so that the sorted order itself is examined too.
    do {
        // These are the dependencies between the commands. Six commands have 720 orders; the first
        // condition keeps half of them, and the chain of three keeps one in six, which leaves 60.
        if (position(order, "Command_GetDeviceName") < position(order, "Command_GetDiskNumber")
            && position(order, "Command_GetDeviceFeatures") < position(order, "Command_GetDeviceEvents")
            && position(order, "Command_GetDeviceEvents") < position(order, "Command_GetDeviceInfo"))
            orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

}  // namespace

TEST_F(DeviceChainTest, StartAsksNameFeaturesAndButtonStateAtOnce)
{
    Drive& drive = newDrive();
    // Waits for the three commands; the round trip and the second size check then show that no
    // fourth one follows unasked.
    ASSERT_TRUE(waitUntil([&] { return service.received().size() == 3; }));
    EXPECT_TRUE(serviceRoundTrip());
    ASSERT_EQ(service.received().size(), 3u);
    EXPECT_EQ(service.received()[0]->command, "Command_GetDeviceName");
    EXPECT_EQ(service.received()[1]->command, "Command_GetDeviceFeatures");
    EXPECT_EQ(service.received()[2]->command, "Command_GetDeviceButtonState");
    for (const auto& received : service.received()) {
        EXPECT_TRUE(received->arguments.isEmpty());
        // The answers must be addressed to the drive's forwarder, not to the client in general.
        EXPECT_EQ(received->message->getReplyTo(), drive.id + "_client");
    }
    // The name that a device carries until its first name reply.
    EXPECT_EQ(drive.device()->name(), QStringLiteral("Zerva Device"));
    EXPECT_FALSE(drive.controller->isAvailable());
}

TEST_F(DeviceChainTest, EveryReplyOrderEndsAvailableExactlyOnceAfterTheLastFlaggedReply)
{
    const auto orders = replyOrders();
    // Guards the filter: if it dropped orders, the loop below would silently test less.
    ASSERT_EQ(orders.size(), 60u);
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        // Each order needs a fresh drive, since a first initialisation cannot be repeated on the
        // same one.
        Drive& drive = newDrive();
        // base() of a reverse iterator points one past the element found, hence the - 1. If the
        // disk number is at index 4 and the button state at 5, the search stops at 4, base() is 5,
        // and the result is 4.
        const auto lastFlagged = std::find_if(order.rbegin(), order.rend(), isFlagged).base() - 1;
        for (auto step = order.begin(); step != order.end(); ++step) {
            reply(drive, *step);
            // Available from the last flagged reply onwards. In that example steps 4 and 5 expect
            // true, and steps 0 to 3 expect false.
            EXPECT_EQ(drive.controller->isAvailable(), step >= lastFlagged) << "after " << *step;
        }
        EXPECT_TRUE(serviceRoundTrip());
        EXPECT_EQ(drive.becameAvailable, 1);
        EXPECT_TRUE(drive.controller->isButtonEnabled());
        EXPECT_EQ(drive.device()->name(), QStringLiteral("Office"));
        EXPECT_EQ(drive.device()->BSDName(), QStringLiteral("disk2"));
        EXPECT_EQ(drive.device()->serial(), QStringLiteral("SN-0001"));
        EXPECT_EQ(drive.device()->connection(), QStringLiteral("USB 3.0"));
        EXPECT_EQ(drive.device()->devicePath(), QStringLiteral("/dev/fake"));
        EXPECT_EQ(drive.device()->mEvents().size(), 2);
        // The fake's button state agrees with the controller's starting value, so nothing has to
        // be sent back.
        EXPECT_EQ(asked(drive, "Command_SetDeviceButtonState"), 0);
        // Ends the drive here, so that sixty controllers do not pile up until TearDown.
        drive.controller.reset();
    }
}

TEST_F(DeviceChainTest, InformationBeforeTheFirstDiskNumberEndsTheFirstInitialisation)
{
    Drive& drive = newDrive();
    // Here the disk number is the last flagged reply, and it arrives when the information is
    // already known.
    completeFirstInit(drive);
    EXPECT_FALSE(drive.device()->isInFirstInit());

    // A later name reply asks nothing more.
    drive.device()->updateDeviceName();
    reply(drive, "Command_GetDeviceName");
    EXPECT_TRUE(serviceRoundTrip());
    // The one request is from the first initialisation; after that a name reply leads to no
    // further one.
    EXPECT_EQ(asked(drive, "Command_GetDiskNumber"), 1);
}

TEST_F(DeviceChainTest, InformationAfterTheFirstDiskNumberKeepsTheFirstInitialisationUntilTheNextOne)
{
    Drive& drive = newDrive();
    // The disk number comes second, before the information, which is the case that keeps the first
    // initialisation open.
    for (const char* command : { "Command_GetDeviceName", "Command_GetDiskNumber", "Command_GetDeviceFeatures",
                                 "Command_GetDeviceEvents", "Command_GetDeviceInfo" })
        reply(drive, command);
    // Being available and being in the first initialisation are separate states: the drive can
    // already be used while the second still holds.
    EXPECT_TRUE(drive.controller->isAvailable());
    EXPECT_TRUE(drive.device()->isInFirstInit());

    // The next name reply asks for the disk number once more, and that reply ends it.
    drive.device()->updateDeviceName();
    reply(drive, "Command_GetDeviceName");
    reply(drive, "Command_GetDiskNumber", QStringList { QStringLiteral("5") });
    EXPECT_FALSE(drive.device()->isInFirstInit());
    EXPECT_EQ(drive.device()->BSDName(), QStringLiteral("disk5"));

    // With the initialisation over, this third name reply must not ask again, so the count stays
    // at 2.
    drive.device()->updateDeviceName();
    reply(drive, "Command_GetDeviceName");
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(asked(drive, "Command_GetDiskNumber"), 2);
    EXPECT_EQ(drive.becameAvailable, 1);
}

TEST_F(DeviceChainTest, TorvaneAsksAgainWhileItsDiskNumberIsZero)
{
    Drive& drive = newDrive();
    FakeDrive torvane;
    // The third element of the information is the model, and the device compares it when the disk
    // number arrives.
    torvane.info[2] = QStringLiteral("Torvane");
    for (const char* command : { "Command_GetDeviceName", "Command_GetDeviceFeatures", "Command_GetDeviceEvents",
                                 "Command_GetDeviceInfo" })
        reply(drive, command, torvane);
    // Four of the five flags are set; only the disk number is still open.
    EXPECT_FALSE(drive.controller->isAvailable());

    reply(drive, "Command_GetDiskNumber", QStringList { QStringLiteral("0") });
    EXPECT_TRUE(drive.controller->isAvailable()) << "the first reply already counts";
    // The name stays null, as if no number had been read. With other models a 0 leaves it empty
    // but not null, as DiskNumberReplies shows.
    EXPECT_TRUE(drive.device()->BSDName().isNull());
    // This answer succeeds only if the first 0 made the device ask again, since reply() needs a
    // pending request.
    reply(drive, "Command_GetDiskNumber", QStringList { QStringLiteral("0") });
    reply(drive, "Command_GetDiskNumber", QStringList { QStringLiteral("3") });
    EXPECT_TRUE(serviceRoundTrip());
    // The replies 0, 0 and 3 answer three requests; the 3 ends the repetition.
    EXPECT_EQ(asked(drive, "Command_GetDiskNumber"), 3);
    EXPECT_EQ(drive.device()->BSDName(), QStringLiteral("disk3"));
    EXPECT_EQ(drive.becameAvailable, 1);
}

TEST_F(DeviceChainTest, DiskNumberReplies)
{
    struct Case {
        const char* model;
        const char* reply;
        const char* bsdName;
    };
    // Reading skips leading space and stops at the first character that is no digit, so " 7abc"
    // gives 7, and "none" gives 0. Numbers below 1 give no disk name. Only the exact model
    // "Torvane" with exactly 0 asks again, so "Torvane Pro", "torvane" and a Torvane with "-2" are
    // settled by one reply.
    const Case cases[] = {
        { "kyro", "3", "disk3" },       { "kyro", " 7abc", "disk7" }, { "kyro", "0", "" },
        { "kyro", "-1", "" },           { "kyro", "none", "" },       { "Torvane", "-2", "" },
        { "Torvane Pro", "0", "" },     { "torvane", "0", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " / " + c.reply);
        Drive& drive = newDrive();
        FakeDrive fake;
        fake.info[2] = QString::fromUtf8(c.model);
        for (const char* command : { "Command_GetDeviceName", "Command_GetDeviceFeatures", "Command_GetDeviceEvents",
                                     "Command_GetDeviceInfo" })
            reply(drive, command, fake);
        reply(drive, "Command_GetDiskNumber", QStringList { QString::fromUtf8(c.reply) });
        EXPECT_EQ(drive.device()->BSDName(), QString::fromUtf8(c.bsdName));
        // A null and an empty QString compare equal, so the line above cannot tell them apart. Not
        // null means that the reply was accepted as final.
        EXPECT_FALSE(drive.device()->BSDName().isNull());
        EXPECT_TRUE(drive.controller->isAvailable());
        EXPECT_TRUE(serviceRoundTrip());
        // None of these cases may repeat the request; the round trip before it gives a repeated
        // one time to arrive.
        EXPECT_EQ(asked(drive, "Command_GetDiskNumber"), 1);
        drive.controller.reset();
    }
}

TEST_F(DeviceChainTest, AButtonStateOtherThanYesSwitchesTheButtonOffOnce)
{
    // Only the exact text "yes" keeps the button on: other case, a trailing space or another word
    // for true switches it off.
    const char* states[] = { "no", "", "Yes", "YES", "yes ", "true", "1" };
    for (const char* state : states) {
        SCOPED_TRACE(std::string("state '") + state + "'");
        Drive& drive = newDrive();
        reply(drive, "Command_GetDeviceButtonState", QStringList { QString::fromUtf8(state) });
        EXPECT_FALSE(drive.controller->isButtonEnabled());
        // The controller's setter passes the change on to the service, so a reply that was only
        // read leads to one command back.
        ASSERT_TRUE(waitUntil([&] { return asked(drive, "Command_SetDeviceButtonState") == 1; }));
        EXPECT_EQ(service.receivedBy(drive.id, "Command_SetDeviceButtonState")[0]->arguments,
                  QStringList { QStringLiteral("no") });

        // The same answer again changes nothing and sends nothing.
        drive.device()->Command_GetDeviceButtonState_Result(QStringList { QString::fromUtf8(state) });
        // The direct call above skips the ports, but a command it caused would still travel
        // through them, hence the round trip.
        EXPECT_TRUE(serviceRoundTrip());
        EXPECT_EQ(asked(drive, "Command_SetDeviceButtonState"), 1);
        EXPECT_FALSE(drive.controller->isAvailable()) << "the button state counts for nothing";
        drive.controller.reset();
    }
}

TEST_F(DeviceChainTest, AButtonStateYesSendsNothing)
{
    Drive& drive = newDrive();
    // reply() waits for the button signal, so this also shows that the setter is called and
    // announces "yes" although the flag was already true.
    reply(drive, "Command_GetDeviceButtonState", QStringList { QStringLiteral("yes") });
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(drive.controller->isButtonEnabled());
    EXPECT_EQ(asked(drive, "Command_SetDeviceButtonState"), 0);
}

TEST_F(DeviceChainTest, EmptyFeaturesAndEventsStillCountAndGoOn)
{
    Drive& drive = newDrive();
    FakeDrive bare;
    bare.features.clear();
    bare.events.clear();
    // Each step waits until its reply has been handled, so an empty list that stopped the chain
    // would already fail here.
    completeFirstInit(drive, bare);
    EXPECT_TRUE(drive.controller->isAvailable());
    EXPECT_TRUE(drive.device()->features().isEmpty());
    EXPECT_TRUE(drive.device()->mEvents().isEmpty());
    // The information is asked only after the events reply, so one request proves that the empty
    // events were accepted.
    EXPECT_EQ(asked(drive, "Command_GetDeviceInfo"), 1);
}

TEST_F(DeviceChainTest, EventsAreCreatedInReplyOrderWithoutAction)
{
    Drive& drive = newDrive();
    completeFirstInit(drive);
    // The order is that of the reply's elements, which the two name checks below rely on.
    const QList<Event*> events = drive.device()->mEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0]->mName(), QStringLiteral("Event_ButtonClicked"));
    EXPECT_EQ(events[1]->mName(), QStringLiteral("Event_ButtonClicked_Long"));
    // A new event is not yet bound to an action; both the id and the action stay null.
    EXPECT_TRUE(events[0]->mActionId().isNull());
    EXPECT_TRUE(events[0]->mAction().isNull());
    EXPECT_EQ(drive.device()->features(),
              (QStringList { QStringLiteral("ButtonFeatures"), QStringLiteral("IdentificationFeatures") }));
}

TEST_F(DeviceChainTest, RepliesTooShortToReadAreIgnored)
{
    Drive& drive = newDrive();
    replyIgnored(drive, "Command_GetDeviceName", {});
    EXPECT_FALSE(drive.device()->isAvailableName());
    // The disk number is asked only after a valid name, so an ignored name must not lead to the
    // request.
    EXPECT_EQ(asked(drive, "Command_GetDiskNumber"), 0);
    EXPECT_EQ(drive.device()->name(), QStringLiteral("Zerva Device"));

    replyIgnored(drive, "Command_GetDeviceButtonState", {});
    // Too short is not the same as "not yes": an empty reply leaves the button on, while an
    // unknown text would switch it off.
    EXPECT_TRUE(drive.controller->isButtonEnabled());

    // These two replies are needed first, because the information is asked only once the events
    // are in.
    reply(drive, "Command_GetDeviceFeatures");
    reply(drive, "Command_GetDeviceEvents");
    replyIgnored(drive, "Command_GetDeviceInfo",
                 { QStringLiteral("SN"), QStringLiteral("USB"), QStringLiteral("kyro"), QStringLiteral("a"),
                   QStringLiteral("b") });
    EXPECT_FALSE(drive.device()->isAvailableInfo());
    // The reply did contain a serial, but a reply that is too short is not taken over in part.
    EXPECT_TRUE(drive.device()->serial().isNull());

    // The ignored name reply used up its request, so the name has to be asked again to reach the
    // disk number.
    drive.device()->updateDeviceName();
    reply(drive, "Command_GetDeviceName");
    replyIgnored(drive, "Command_GetDiskNumber", {});
    EXPECT_FALSE(drive.device()->isAvailableDiskNumber());
    EXPECT_TRUE(drive.device()->BSDName().isNull());
    // The information and the disk number are still missing, so the drive cannot be available.
    EXPECT_FALSE(drive.controller->isAvailable());
}

TEST_F(DeviceChainTest, AnErrorAnswerLeavesTheChainWhereItStood)
{
    Drive& drive = newDrive();
    // The request has to be there before it can be taken out of the service's list, which is null
    // until then.
    ASSERT_TRUE(waitUntil([&] { return service.pending(drive.id, "Command_GetDeviceFeatures") != nullptr; }));
    InProcessService::Received* features = service.pending(drive.id, "Command_GetDeviceFeatures");
    // Set by hand because the error goes out directly through the root and not through
    // answerWhenAsked; otherwise the request would still count as pending.
    features->answered = true;
    service.root().replyToMessage(*features->message, "Error_WrongParams",
                                  { drive.id, "Command_GetDeviceFeatures" });
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_FALSE(drive.device()->isAvailableFeatures());
    // The events are asked only after a features reply that was accepted. An error neither sets
    // the flag nor moves the chain on.
    EXPECT_EQ(asked(drive, "Command_GetDeviceEvents"), 0);
}
