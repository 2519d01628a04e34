#include "dispatcher/DispatcherOutbox.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherShares.h"
#include "platform/SystemRoot.h"
#include "tests/support/DatagramSocket.h"
#include "tests/support/TraceLog.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A sending port that never waits, an outbox on it and the failures it reported.
class DispatcherOutboxTest : public testing::Test {
protected:
    // Texts sent to receiver until its queue is full and one is kept; returns them all, in order.
    std::vector<std::string> fill(const std::string& receiver, const std::string& replyPort = {})
    {
        std::vector<std::string> texts;
        for (int index = 0; index < 1000; ++index) {
            texts.push_back(receiver + " #" + std::to_string(index));
            const DispatcherSendResult result = outbox.send(receiver, texts.back(), replyPort).result;
            EXPECT_TRUE(result == DispatcherSendResult::Sent || result == DispatcherSendResult::Queued);
            if (result == DispatcherSendResult::Queued)
                return texts;
        }
        ADD_FAILURE() << "the queue of " << receiver << " never filled";
        return texts;
    }

    // Everything waiting at port, in order.
    static std::vector<std::string> drain(DispatcherPort& port)
    {
        std::vector<std::string> texts;
        std::string text;
        DispatcherReplyPort from;
        while (port.receive(text, from))
            texts.push_back(text);
        return texts;
    }

    DispatcherPort sender { "/bin/sender", 0ms };
    std::vector<std::pair<std::string, DispatcherSendStatus>> failures;
    std::vector<DispatcherReplyPort> failedPorts;
    DispatcherOutbox outbox { sender, 10s,
                              [this](const std::string& rootName, const DispatcherReplyPort& replyPort,
                                     const DispatcherSendStatus& status) {
                                  failures.emplace_back(rootName, status);
                                  failedPorts.push_back(replyPort);
                              } };
};

}  // namespace

TEST_F(DispatcherOutboxTest, KeepsOrderPerReceiverAndNeverHoldsBackAnother)
{
    DispatcherPort slow("/bin/slow");
    DispatcherPort quick("/bin/quick");
    std::vector<std::string> expected = fill("/bin/slow");
    // Later texts wait behind the kept one even when there would be room.
    for (int index = 0; index < 20; ++index) {
        expected.push_back("later " + std::to_string(index));
        EXPECT_EQ(outbox.send("/bin/slow", expected.back(), "").result, DispatcherSendResult::Queued);
    }
    EXPECT_EQ(outbox.keptCount(), 21u);
    EXPECT_EQ(outbox.send("/bin/quick", "not held back", "").result, DispatcherSendResult::Sent);
    EXPECT_EQ(drain(quick), std::vector<std::string> { "not held back" });

    std::vector<std::string> received;
    while (received.size() < expected.size()) {
        const std::vector<std::string> taken = drain(slow);
        ASSERT_FALSE(taken.empty() && outbox.empty());
        received.insert(received.end(), taken.begin(), taken.end());
        outbox.sendKept();
    }
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(outbox.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(DispatcherOutboxTest, ClientsOfOneRootNameAtTwoPortsWaitApart)
{
    // Two users running the same program: one root name, two sockets.
    DispatcherPort busy("/bin/busy-user");
    DispatcherPort idle("/bin/idle-user");
    fill("/bin/program", busy.path());
    EXPECT_EQ(outbox.send("/bin/program", "not held back", idle.path()).result, DispatcherSendResult::Sent);
    EXPECT_EQ(drain(idle), std::vector<std::string> { "not held back" });
    EXPECT_EQ(outbox.keptCount(), 1u);
}

TEST_F(DispatcherOutboxTest, GivesUpKeptTextsAfterTheTimeOutAndReportsEach)
{
    DispatcherPort stuck("/bin/stuck");
    fill("/bin/stuck");
    outbox.send("/bin/stuck", "one more", "");
    EXPECT_FALSE(outbox.sendKept());  // still within the time-out: kept
    EXPECT_EQ(outbox.keptCount(), 2u);
    EXPECT_TRUE(failures.empty());

    EXPECT_TRUE(outbox.sendKept(DispatcherOutbox::Clock::now() + 11s));
    EXPECT_TRUE(outbox.empty());
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& [rootName, status] : failures) {
        EXPECT_EQ(rootName, "/bin/stuck");
        EXPECT_EQ(status.result, DispatcherSendResult::TimedOut);
    }
}

TEST_F(DispatcherOutboxTest, ReportsAReceiverThatWentAwayForEachKeptText)
{
    struct Case {
        const char* what;
        bool byReplyPort;
        DispatcherSendResult expected;
    };
    const Case cases[] = {
        { "by name: the name is gone", false, DispatcherSendResult::NoSuchPort },
        { "through a client's reply port: the port is gone", true, DispatcherSendResult::PeerGone },
    };
    for (const Case& test : cases) {
        failures.clear();
        failedPorts.clear();
        auto gone = std::make_unique<DispatcherPort>("/bin/gone");
        const std::string replyPort = test.byReplyPort ? gone->path() : std::string();
        fill("/bin/gone", replyPort);
        outbox.send("/bin/gone", "last", replyPort);
        gone.reset();
        EXPECT_TRUE(outbox.sendKept()) << test.what;
        EXPECT_TRUE(outbox.empty()) << test.what;
        ASSERT_EQ(failures.size(), 2u) << test.what;
        for (const auto& [rootName, status] : failures)
            EXPECT_EQ(status.result, test.expected) << test.what;
        EXPECT_EQ(failedPorts, std::vector<DispatcherReplyPort>(2, replyPort)) << test.what;
    }
}

TEST_F(DispatcherOutboxTest, RefusesTextsBeyondTheKeptLimit)
{
    DispatcherPort stuck("/bin/stuck");
    fill("/bin/stuck");
    while (outbox.keptCount() < DispatcherOutbox::kMaximumKept)
        ASSERT_EQ(outbox.send("/bin/stuck", "x", "").result, DispatcherSendResult::Queued);
    const DispatcherSendStatus refused = outbox.send("/bin/stuck", "too many", "");
    EXPECT_EQ(refused.result, DispatcherSendResult::Unsendable);
    EXPECT_FALSE(refused.error.empty());
}

TEST_F(DispatcherOutboxTest, FlushGivesKeptTextsALastChance)
{
    DispatcherPort reader("/bin/reader");
    std::vector<std::string> expected = fill("/bin/reader");
    for (int index = 0; index < 30; ++index) {
        expected.push_back("flushed " + std::to_string(index));
        outbox.send("/bin/reader", expected.back(), "");
    }
    // The reader takes everything sent, giving up only long after the test's normal time.
    std::vector<std::string> received;
    std::thread draining([&] {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (received.size() < expected.size() && std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> taken = drain(reader);
            received.insert(received.end(), taken.begin(), taken.end());
            std::this_thread::sleep_for(1ms);
        }
    });
    outbox.flush(10s);
    EXPECT_TRUE(outbox.empty());
    draining.join();
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(failures.empty());

    // With no time left, what cannot go at once is given up and reported.
    DispatcherPort stuck("/bin/stuck");
    fill("/bin/stuck");
    outbox.flush(0ms);
    EXPECT_TRUE(outbox.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second.result, DispatcherSendResult::TimedOut);
}

TEST_F(DispatcherOutboxTest, KeepsABoundedNumberOfBytesPerUserAndDropsTheNewest)
{
    DispatcherPort stuck("/bin/stuck");
    DispatcherPort otherUser("/bin/other-user");  // through its reply port: not one of the texts by name
    TraceLog log;
    std::vector<std::string> expected = fill("/bin/stuck");
    const std::string large(64 * 1024, 'k');
    DispatcherSendResult result = DispatcherSendResult::Queued;
    for (int index = 0; result == DispatcherSendResult::Queued; ++index) {
        const std::string text = std::to_string(index) + large;
        result = outbox.send("/bin/stuck", text, "").result;
        if (result == DispatcherSendResult::Queued)
            expected.push_back(text);
    }
    EXPECT_EQ(result, DispatcherSendResult::Dropped);
    EXPECT_LE(outbox.keptBytes(), DispatcherOutbox::kMaximumKeptBytesPerUser);
    EXPECT_GT(outbox.keptBytes() + large.size() + 8, DispatcherOutbox::kMaximumKeptBytesPerUser);
    EXPECT_EQ(outbox.send("/bin/stuck", large, "").result, DispatcherSendResult::Dropped);  // the newest again
    EXPECT_EQ(log.linesWith("Dropped a message of"), 1) << log.text();

    // Another user's texts are kept as before.
    fill("/bin/other-user", otherUser.path());
    EXPECT_EQ(outbox.send("/bin/other-user", large, otherUser.path()).result, DispatcherSendResult::Queued);

    // What was kept arrives, in order; what was dropped never does.
    std::vector<std::string> received;
    while (!outbox.empty() || received.size() < expected.size()) {
        const std::vector<std::string> taken = drain(stuck);
        ASSERT_FALSE(taken.empty() && outbox.empty());
        received.insert(received.end(), taken.begin(), taken.end());
        drain(otherUser);
        outbox.sendKept();
    }
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size();
    EXPECT_EQ(outbox.keptBytes(), 0u);
    EXPECT_TRUE(failures.empty());

    // Once its texts have gone, a user's next run of drops is traced again.
    fill("/bin/stuck");
    while (outbox.send("/bin/stuck", large, "").result == DispatcherSendResult::Queued) {
    }
    EXPECT_EQ(log.linesWith("Dropped a message of"), 2) << log.text();
}

TEST_F(DispatcherOutboxTest, CloseGivesKeptTextsABoundedTryAndDropsTheRestWithOneLine)
{
    DispatcherPort stuck("/bin/stuck");
    TraceLog log;
    fill("/bin/stuck");
    for (int index = 0; index < 30; ++index)
        outbox.send("/bin/stuck", "more " + std::to_string(index), "");
    outbox.close(20ms);
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.keptBytes(), 0u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(log.linesWith("Dropped 31 messages"), 1) << log.text();
}

// Receivers of many users: each user's share stays within its bound, and all of them together
// within the outbox's.
TEST_F(DispatcherOutboxTest, KeepsABoundedNumberOfBytesInAll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give namespace folders to other users";
    const std::string large(64 * 1024, 'k');
    constexpr std::size_t kUsers = DispatcherOutbox::kMaximumKeptBytes / DispatcherOutbox::kMaximumKeptBytesPerUser + 2;
    std::size_t droppedUsers = 0;
    for (std::size_t index = 0; index < kUsers; ++index) {
        const uid_t user = static_cast<uid_t>(70000 + index);
        const std::string name = "/bin/user-" + std::to_string(user);
        const std::string replyPort = DispatcherPort::socketPath(name, user);
        const std::string folder = std::filesystem::path(replyPort).parent_path();
        ASSERT_TRUE(platform::makeFolders(folder, 0700));
        ASSERT_EQ(chown(folder.c_str(), user, user), 0);
        const platform::UniqueFd socket = testing_support::bindDatagramSocket(replyPort);
        ASSERT_TRUE(socket.valid());
        ASSERT_EQ(chown(replyPort.c_str(), user, user), 0);
        fill(name, replyPort);
        std::size_t kept = 0;
        while (outbox.send(name, large, replyPort).result == DispatcherSendResult::Queued)
            kept += large.size();
        EXPECT_LE(kept, DispatcherOutbox::kMaximumKeptBytesPerUser) << user;
        EXPECT_LE(outbox.keptBytes(), DispatcherOutbox::kMaximumKeptBytes) << user;
        droppedUsers += kept + large.size() <= DispatcherOutbox::kMaximumKeptBytesPerUser ? 1 : 0;
    }
    EXPECT_GT(outbox.keptBytes() + large.size(), DispatcherOutbox::kMaximumKeptBytes);
    EXPECT_GT(droppedUsers, 0u) << "some user was held back by the bound for all";
}

namespace {

// A port whose receivers take as many texts as the test gives them room for, with users, senders
// known by name and sides without room set by the test.
class ScriptedPort : public DispatcherOutboxPort {
public:
    struct Receiver {
        std::size_t room = 0;
        std::vector<std::string> taken;
        int tries = 0;
    };

    DispatcherSendStatus send(const std::string& receiverRootName, const std::string& wireText,
                              const DispatcherReplyPort& replyPort) override
    {
        Receiver& receiver = receivers[replyPort.empty() ? receiverRootName : replyPort];
        ++receiver.tries;
        if (receiver.room == 0)
            return { DispatcherSendResult::TimedOut, {} };
        --receiver.room;
        receiver.taken.push_back(wireText);
        return {};
    }
    std::optional<uid_t> userOf(const DispatcherReplyPort& replyPort) const override
    {
        const auto user = users.find(replyPort);
        return user == users.end() ? std::nullopt : std::optional<uid_t>(user->second);
    }
    bool hasRoomFor(const std::optional<uid_t>& user) const override { return !withoutRoom.contains(user); }
    std::optional<std::string> rootNameAt(const DispatcherReplyPort& sender) const override
    {
        const auto name = namesAt.find(sender);
        return name == namesAt.end() ? std::nullopt : std::optional<std::string>(name->second);
    }

    int triesOf(const std::vector<std::string>& targets)
    {
        int tries = 0;
        for (const std::string& target : targets)
            tries += receivers[target].tries;
        return tries;
    }

    std::map<std::string, Receiver> receivers;  // by reply port, else by root name
    std::map<DispatcherReplyPort, uid_t> users;
    std::set<std::optional<uid_t>> withoutRoom;
    std::map<DispatcherReplyPort, std::string> namesAt;
};

// An outbox on a scripted port, with a clock that moves only when the test moves it.
class DispatcherOutboxScheduleTest : public testing::Test {
protected:
    using Clock = DispatcherOutbox::Clock;

    // Moves the clock to the next try and makes a pass; the wait it took.
    std::chrono::milliseconds passAtNextTry()
    {
        const Clock::time_point before = now;
        now = outbox.nextTry().value_or(now);
        outbox.sendKept();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - before);
    }

    ScriptedPort port;
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    std::vector<std::pair<std::string, DispatcherSendStatus>> failures;
    DispatcherOutbox outbox { port, 10s,
                              [this](const std::string& rootName, const DispatcherReplyPort&,
                                     const DispatcherSendStatus& status) { failures.emplace_back(rootName, status); },
                              [this] { return now; } };
};

}  // namespace

TEST_F(DispatcherOutboxScheduleTest, AReceiverThatTakesIsTriedAgainAtTheFirstPaceAndOneThatTakesNothingBacksOff)
{
    for (int index = 0; index < 20; ++index)
        ASSERT_EQ(outbox.send("/bin/slow", "text " + std::to_string(index), "").result, DispatcherSendResult::Queued);
    EXPECT_EQ(passAtNextTry(), 0ms);  // a new receiver is tried again at the next pass

    // Taking nothing, the waits grow to the longest one.
    std::vector<std::chrono::milliseconds> waits;
    for (int index = 0; index < 10; ++index)
        waits.push_back(passAtNextTry());
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds> { 1ms, 2ms, 4ms, 8ms, 16ms, 32ms, 64ms, 128ms, 128ms, 128ms }));

    // A reader that takes a few texts between two tries is tried again at the first pace, each time.
    for (std::size_t taken = 1; taken <= 3; ++taken) {
        port.receivers["/bin/slow"].room = taken;
        passAtNextTry();
        EXPECT_EQ(*outbox.nextTry() - now, DispatcherOutbox::kFirstBackOff) << taken;
    }
    EXPECT_EQ(port.receivers["/bin/slow"].taken.size(), 6u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DispatcherOutboxScheduleTest, AReceiverWhoseProcessIsHeardFromIsTriedAtOnce)
{
    struct Case {
        const char* what;
        std::string rootName;
        DispatcherReplyPort replyPort;  // empty: by name
        DispatcherReplyPort sender;     // where its messages come from
    };
    const Case cases[] = {
        { "a client, through its reply port", "/bin/client", "/users/1/client", "/users/1/client" },
        { "a root sent to by name, at its socket", "/bin/peer", "", "/users/1/peer" },
    };
    for (const Case& test : cases) {
        const std::string target = test.replyPort.empty() ? test.rootName : test.replyPort;
        port.namesAt[test.sender] = test.rootName;
        outbox.send(test.rootName, "first", test.replyPort);
        outbox.send(test.rootName, "second", test.replyPort);
        while (*outbox.nextTry() - now < DispatcherOutbox::kLongestBackOff)
            passAtNextTry();

        // It reads everything meanwhile; another process is heard from: nothing is tried.
        port.receivers[target].room = 10;
        const int tries = port.receivers[target].tries;
        outbox.heardFrom("/users/1/someone-else");
        EXPECT_FALSE(outbox.sendKept()) << test.what;
        EXPECT_EQ(port.receivers[target].tries, tries) << test.what;

        // Its own message: what waits for it goes in the same pass, the clock not having moved.
        outbox.heardFrom(test.sender);
        EXPECT_TRUE(outbox.sendKept()) << test.what;
        EXPECT_EQ(port.receivers[target].taken, (std::vector<std::string> { "first", "second" })) << test.what;
        EXPECT_TRUE(outbox.empty()) << test.what;
    }
}

TEST_F(DispatcherOutboxScheduleTest, AReceiverThatNeverTakesLosesItsTextsAtTheTimeOutAfterFewTries)
{
    const Clock::time_point start = now;
    outbox.send("/bin/stuck", "first", "/users/1/stuck");
    now += 3s;
    outbox.send("/bin/stuck", "second", "/users/1/stuck");
    std::vector<std::chrono::milliseconds> lostAt;
    while (!outbox.empty()) {
        passAtNextTry();
        lostAt.resize(failures.size(), std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
    }
    // Each at its own time-out, not a try later, and reported.
    EXPECT_EQ(lostAt, (std::vector<std::chrono::milliseconds> { 10s, 13s }));
    for (const auto& [rootName, status] : failures) {
        EXPECT_EQ(rootName, "/bin/stuck");
        EXPECT_EQ(status.result, DispatcherSendResult::TimedOut);
    }
    // Tried about once per longest wait, not at every pass.
    EXPECT_LT(port.receivers["/users/1/stuck"].tries, 13000 / DispatcherOutbox::kLongestBackOff.count() + 20);
}

TEST_F(DispatcherOutboxScheduleTest, AFullReceiverOfOneUserNeverDelaysAnotherUsersTexts)
{
    // User 1 never reads, on many sockets, and has no room left on this side; user 2 reads.
    std::vector<std::string> stuck;
    for (int index = 0; index < 100; ++index) {
        stuck.push_back("/users/1/stuck-" + std::to_string(index));
        port.users[stuck.back()] = 1;
        outbox.send("/bin/stuck", "waits", stuck.back());
    }
    port.withoutRoom.insert(1u);
    port.users["/users/2/reader"] = 2;
    EXPECT_EQ(outbox.send("/bin/reader", "kept", "/users/2/reader").result, DispatcherSendResult::Queued);

    port.receivers["/users/2/reader"].room = 10;
    int stuckTries = port.triesOf(stuck);
    for (int pass = 0; pass < 20; ++pass) {
        passAtNextTry();
        // Another user's whole pass costs one try of user 1 at most.
        EXPECT_LE(port.triesOf(stuck) - stuckTries, 1) << pass;
        stuckTries = port.triesOf(stuck);
        EXPECT_EQ(port.receivers["/users/2/reader"].taken, std::vector<std::string> { "kept" }) << pass;
    }
    // New texts to user 2 go at once.
    EXPECT_EQ(outbox.send("/bin/reader", "at once", "/users/2/reader").result, DispatcherSendResult::Sent);
    EXPECT_EQ(outbox.keptCount(), stuck.size());
}

TEST_F(DispatcherOutboxScheduleTest, ARefreshStillKeptForAReceiverStandsForAnIdenticalLaterOne)
{
    using Kind = DispatcherOutbox::Kind;
    EXPECT_EQ(outbox.send("/bin/client", "answer 1", "/port/client").result, DispatcherSendResult::Queued);
    const std::vector<std::pair<std::string, Kind>> sent = {
        { "name changed", Kind::Refresh }, { "answer 2", Kind::Message }, { "name changed", Kind::Refresh },
        { "lock changed", Kind::Refresh }, { "name changed", Kind::Refresh },
        { "name changed", Kind::Message },  // only refreshes stand for each other
        { "answer 3", Kind::Message },
    };
    for (const auto& [text, kind] : sent)
        EXPECT_EQ(outbox.send("/bin/client", text, "/port/client", kind).result, DispatcherSendResult::Queued) << text;
    // A flood of the same refreshes keeps nothing more.
    for (int index = 0; index < 10000; ++index)
        outbox.send("/bin/client", index % 2 ? "name changed" : "lock changed", "/port/client", Kind::Refresh);
    EXPECT_EQ(outbox.keptCount(), 6u);

    // What arrives is in the order sent.
    port.receivers["/port/client"].room = 3;
    passAtNextTry();
    EXPECT_EQ(port.receivers["/port/client"].taken,
              (std::vector<std::string> { "answer 1", "name changed", "answer 2" }));
    // Once it has gone, the same refresh is kept again, after what waits (and after the interval
    // since the last refresh sent).
    outbox.send("/bin/client", "name changed", "/port/client", Kind::Refresh);
    port.receivers["/port/client"].room = 10;
    passAtNextTry();
    passAtNextTry();
    EXPECT_EQ(port.receivers["/port/client"].taken,
              (std::vector<std::string> { "answer 1", "name changed", "answer 2", "lock changed", "name changed",
                                          "answer 3", "name changed" }));
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.keptBytes(), 0u);
}

TEST_F(DispatcherOutboxScheduleTest, RefreshesReachEachReceiverAtMostOnceAnIntervalAndTheLastOneAlwaysGoes)
{
    using Kind = DispatcherOutbox::Kind;
    const auto send = [&](const std::string& receiver, const std::string& text, Kind kind = Kind::Refresh) {
        return outbox.send("/bin/client", text, receiver, kind).result;
    };
    const auto taken = [&](const std::string& receiver) { return port.receivers[receiver].taken; };
    port.receivers["/port/client"].room = 1000;
    port.receivers["/port/other"].room = 1000;
    const Clock::time_point start = now;
    ASSERT_EQ(send("/port/client", "name changed"), DispatcherSendResult::Sent);

    // Within the interval refreshes are held, identical ones merged; answers and notifications with
    // arguments pass at once, and another receiver's refresh is not held.
    const struct {
        std::chrono::milliseconds at;
        std::string receiver;
        std::string text;
        Kind kind;
        DispatcherSendResult result;
    } sends[] = {
        { 10ms, "/port/client", "name changed", Kind::Refresh, DispatcherSendResult::Queued },
        { 20ms, "/port/client", "answer", Kind::Message, DispatcherSendResult::Sent },
        { 30ms, "/port/client", "lock changed", Kind::Refresh, DispatcherSendResult::Queued },
        { 40ms, "/port/client", "drive 17 appeared", Kind::Message, DispatcherSendResult::Sent },
        { 50ms, "/port/other", "name changed", Kind::Refresh, DispatcherSendResult::Sent },
        { 90ms, "/port/client", "name changed", Kind::Refresh, DispatcherSendResult::Queued },
    };
    for (const auto& test : sends) {
        now = start + test.at;
        EXPECT_EQ(send(test.receiver, test.text, test.kind), test.result) << test.text << " at " << test.at.count();
    }
    EXPECT_EQ(taken("/port/client"), (std::vector<std::string> { "name changed", "answer", "drive 17 appeared" }));

    // The retry timer comes when the interval since the refresh sent has passed; the held ones go then.
    ASSERT_EQ(outbox.nextTry(), start + DispatcherOutbox::kRefreshInterval);
    passAtNextTry();
    EXPECT_EQ(taken("/port/client"), (std::vector<std::string> { "name changed", "answer", "drive 17 appeared",
                                                                 "name changed", "lock changed" }));
    EXPECT_TRUE(outbox.empty());

    // The next one waits for the interval again; after a quiet interval, one goes at once.
    EXPECT_EQ(send("/port/client", "name changed"), DispatcherSendResult::Queued);
    EXPECT_EQ(passAtNextTry(), DispatcherOutbox::kRefreshInterval);
    EXPECT_EQ(taken("/port/client").size(), 6u);
    now += DispatcherOutbox::kRefreshInterval;
    EXPECT_EQ(send("/port/client", "name changed"), DispatcherSendResult::Sent);
    EXPECT_EQ(taken("/port/client").size(), 7u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DispatcherOutboxScheduleTest, ARefreshMergedIntoAKeptCopyRenewsItsTimeOut)
{
    using Kind = DispatcherOutbox::Kind;
    const Clock::time_point start = now;
    ASSERT_EQ(outbox.send("/bin/client", "name changed", "/port/busy", Kind::Refresh).result,
              DispatcherSendResult::Queued);
    now = start + 9s;
    ASSERT_EQ(outbox.send("/bin/client", "name changed", "/port/busy", Kind::Refresh).result,
              DispatcherSendResult::Queued);

    // Past the first one's time-out the copy still stands for the later change, until its own.
    outbox.sendKept(start + 10s + 500ms);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(outbox.keptCount(), 1u);
    outbox.sendKept(start + 19s + 500ms);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second.result, DispatcherSendResult::TimedOut);
    EXPECT_TRUE(outbox.empty());
}

// Texts kept for ids without an account count in one share, however many ids there are: eight of
// them keep what one user may, and a user with an account still has room of their own. A text
// counts in the share it was kept in until it goes, even when the id has an account by then.
TEST(DispatcherOutboxShares, TheKeptTextsOfIdsWithoutAnAccountCountAsOneUsers)
{
    using Clock = DispatcherOutbox::Clock;
    ScriptedPort port;
    bool firstIdHasAnAccount = false;
    const auto shareOf = [&firstIdHasAnAccount](uid_t user) {
        return user == 1000 || (user == 100000 && firstIdHasAnAccount) ? user : DispatcherShares::kCrowd;
    };
    DispatcherOutbox outbox(port, 10s, [](const std::string&, const DispatcherReplyPort&, const DispatcherSendStatus&) {},
                            [] { return Clock::time_point() + std::chrono::hours(1); }, shareOf);
    std::vector<std::string> crowd;
    for (uid_t id = 100000; id < 100008; ++id) {
        crowd.push_back("/port/of/" + std::to_string(id));
        port.users[crowd.back()] = id;
    }
    port.users["/port/of/person"] = 1000;
    TraceLog log;
    const std::string large(64 * 1024, 'k');
    DispatcherSendResult result = DispatcherSendResult::Queued;
    for (std::size_t index = 0; result == DispatcherSendResult::Queued; ++index)
        result = outbox.send("/bin/crowd", large, crowd[index % crowd.size()]).result;
    EXPECT_EQ(result, DispatcherSendResult::Dropped);
    EXPECT_LE(outbox.keptBytes(), DispatcherOutbox::kMaximumKeptBytesPerUser);
    EXPECT_GT(outbox.keptBytes() + large.size(), DispatcherOutbox::kMaximumKeptBytesPerUser);
    EXPECT_EQ(log.linesWith("Dropped a message of 65536 bytes to user the crowd"), 1) << log.text();
    EXPECT_EQ(outbox.send("/bin/person", large, "/port/of/person").result, DispatcherSendResult::Queued);

    firstIdHasAnAccount = true;
    port.receivers["/port/of/person"].room = 1000;
    for (const std::string& id : crowd)
        port.receivers[id].room = 1000;
    outbox.sendKept();
    EXPECT_EQ(outbox.keptBytes(), 0u);
    port.receivers[crowd[1]].room = 0;
    EXPECT_EQ(outbox.send("/bin/crowd", large, crowd[1]).result, DispatcherSendResult::Queued) << "the crowd has room again";
}
