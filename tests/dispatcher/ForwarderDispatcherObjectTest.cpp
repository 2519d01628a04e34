/*
 * Checks how a ForwarderDispatcherObject turns a dispatcher message into a call on a QObject whose
 * handler has the name of the command. Each test puts a forwarder on the fixture's root, hands the
 * root serialized messages and then reads the calls that the RecordingTarget kept. Where no
 * handler may be called, the tests look for a line in the trace log instead, and the
 * FakeTransport's record shows whether anything was sent back.
 */
#include "FakeTransport.h"
#include "RecordingTarget.h"
#include "tests/support/TraceLog.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"

#include <gtest/gtest.h>

namespace {

class ForwarderTest : public testing::Test {
protected:
    // Serializes the message and lets the root parse it again, so the arguments pass through the
    // wire text as they would from another process. The tests read the target right after this
    // returns, so they depend on receivedData dispatching before it comes back.
    void deliver(const std::string& command, const std::vector<std::string>& arguments, const std::string& receiver = "Panel_client")
    {
        DispatcherMessage message(command, arguments, receiver, root.getName(), "Asker", "/bin/other");
        root.receivedData(message.serializedData(), "/port/other");
    }

    // Has to stay above root: members are initialized in the order of their declaration, and
    // root's factory copies this pointer.
    std::shared_ptr<FakeTransport::Record> record = std::make_shared<FakeTransport::Record>();
    DispatcherRoot root { "/bin/client", FakeTransport::factory(record) };
    RecordingTarget target;
};

}  // namespace

TEST_F(ForwarderTest, CallsTheHandlerNamedAfterTheCommand)
{
    ForwarderDispatcherObject forwarder(root, "Panel_client", &target);
    EXPECT_EQ(forwarder.target(), &target);
    deliver("Command_Echo_Result", { "1", "two words", "line\nfeed", "" });
    deliver("Command_Echo_Result", {});
    // Command_Slot is a public slot without Q_INVOKABLE and takes its list by value; it has to be
    // found like the others.
    deliver("Command_Slot", { "s" });
    deliver("Error_NoSuchObject", { "Command_X", "Gone" });

    ASSERT_EQ(target.calls.size(), 4u);
    EXPECT_EQ(target.calls[0].second, (QStringList { "1", "two words", "line\nfeed", "" }));
    EXPECT_TRUE(target.calls[1].second.isEmpty());
    EXPECT_EQ(target.calls[2], (RecordingTarget::Call { "Command_Slot", { "s" } }));
    EXPECT_EQ(target.calls[3], (RecordingTarget::Call { "Error_NoSuchObject", { "Command_X", "Gone" } }));
    EXPECT_TRUE(record->sent.empty());  // a forwarder never answers by itself
}

TEST_F(ForwarderTest, DecodesArgumentsAsUtf8AndKeepsEveryPosition)
{
    ForwarderDispatcherObject forwarder(root, "Panel_client", &target);
    // The second argument has bytes that are never valid in UTF-8, the third a lead byte with
    // nothing after it. Each becomes an empty string as a whole, even the readable " bad", so "ok"
    // is still the fourth argument.
    deliver("Command_Echo_Result", { "d\xC3\xA9j\xC3\xA0", "\xff\xfe bad", "\xC3", "ok" });
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].second, (QStringList { QString::fromUtf8("d\xC3\xA9j\xC3\xA0"), "", "", "ok" }));
}

TEST_F(ForwarderTest, TracesACommandWithoutHandlerAndDropsIt)
{
    ForwarderDispatcherObject forwarder(root, "Panel_client", &target);
    target.setObjectName("panel");
    TraceLog log;
    deliver("Command_Unknown_Result", { "1" });
    // The target does have a C++ method of this name, but the meta-object doesn't list it, so the
    // command is traced like an unknown one.
    deliver("Command_Hidden", { "1" });
    deliver("Error_WrongParams", { "a", "b" });
    EXPECT_TRUE(target.calls.empty());
    EXPECT_TRUE(record->sent.empty());
    const std::string text = log.text();
    const std::string line = "does not handle this selector : Command_Unknown_Result:";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and the last match are at the same position only when the line occurs once.
    EXPECT_EQ(text.find(line), text.rfind(line));  // once
    EXPECT_NE(text.find("Object <RecordingTarget: 0x"), std::string::npos);
    EXPECT_NE(text.find("does not handle this selector : Command_Hidden:"), std::string::npos);
    EXPECT_NE(text.find("does not handle this selector : Error_WrongParams:"), std::string::npos);
}

TEST_F(ForwarderTest, ForwardersShareANameAsXX2X3)
{
    ForwarderDispatcherObject first(root, "InfoPanelController_client", &target);
    ForwarderDispatcherObject second(root, "InfoPanelController_client", &target);
    ForwarderDispatcherObject third(root, "InfoPanelController_client", &target);
    EXPECT_EQ(second.getObjectName(), "InfoPanelController_client_2");
    EXPECT_EQ(third.getObjectName(), "InfoPanelController_client_3");
    deliver("Command_Echo_Result", { "for the second" }, "InfoPanelController_client_2");
    // All three forwarders share one target, so a single call shows that the message reached only
    // the forwarder it was addressed to.
    ASSERT_EQ(target.calls.size(), 1u);
}

TEST_F(ForwarderTest, ATargetGoneFirstIsTracedNotCalled)
{
    auto shortLived = std::make_unique<RecordingTarget>();
    ForwarderDispatcherObject forwarder(root, "Panel_client", shortLived.get());
    // The forwarder still exists when its target is destroyed, so the next delivery has to notice
    // that instead of calling through the old pointer.
    shortLived.reset();
    TraceLog log;
    deliver("Command_Echo_Result", {});
    EXPECT_TRUE(log.contains("Object (null) does not handle this selector : Command_Echo_Result:"));
}

TEST_F(ForwarderTest, RepeatedCommandsFindTheirHandlerEveryTime)
{
    // Handlers are looked up once per command and remembered; the remembered answer holds for
    // commands with and without a handler alike, and for every target's own class.
    ForwarderDispatcherObject forwarder(root, "Panel_client", &target);
    TraceLog log;
    for (int round = 0; round < 3; ++round) {
        deliver("Command_Echo_Result", { std::to_string(round) });
        deliver("Command_Unknown_Result", {});
        // Gives 10, 11 and 12, so these arguments can't be mistaken for the 0, 1 and 2 of the echo
        // command.
        deliver("Command_Slot", { std::to_string(round + 10) });
    }
    EXPECT_EQ(target.callsOf("Command_Echo_Result"), (std::vector<QStringList> { { "0" }, { "1" }, { "2" } }));
    EXPECT_EQ(target.callsOf("Command_Slot"), (std::vector<QStringList> { { "10" }, { "11" }, { "12" } }));
    const std::string text = log.text();
    std::size_t traced = 0;
    for (auto at = text.find("selector : Command_Unknown_Result:"); at != std::string::npos;
         at = text.find("selector : Command_Unknown_Result:", at + 1))
        ++traced;
    // One line per round: a remembered missing handler is still traced each time.
    EXPECT_EQ(traced, 3u);

    QObject plain;  // a target of another class has none of these handlers
    ForwarderDispatcherObject other(root, "Other_client", &plain);
    // This command already has a remembered handler for RecordingTarget. An answer kept by command
    // alone would be used for plain too, so the target's count has to stay at 3.
    deliver("Command_Echo_Result", { "x" }, "Other_client");
    EXPECT_EQ(target.callsOf("Command_Echo_Result").size(), 3u);
    EXPECT_NE(log.text().find("Object <QObject: 0x"), std::string::npos);
}
