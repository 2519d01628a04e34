#include "dispatcher/DispatcherInbox.h"
#include "tests/support/TraceLog.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using User = DispatcherInbox::User;
constexpr uid_t kOwnUser = 0;
constexpr uid_t kFlooding = 65534;
constexpr uid_t kThird = 4242;

DispatcherInbox::Received datagramOf(const User& user, const std::string& text)
{
    return { text, "/port/of/" + text, true, user };
}

// Admits and keeps text from user; false when it was dropped.
bool offer(DispatcherInbox& inbox, const User& user, const std::string& text)
{
    DispatcherInbox::Received received = datagramOf(user, text);
    if (!inbox.admit(user, received.wireText.size() + received.replyPort.size()))
        return false;
    inbox.push(std::move(received));
    return true;
}

// Offers count texts "<prefix><n>" from user; answers how many were kept.
int offerMany(DispatcherInbox& inbox, const User& user, const std::string& prefix, int count)
{
    int kept = 0;
    for (int index = 0; index < count; ++index)
        kept += offer(inbox, user, prefix + std::to_string(index)) ? 1 : 0;
    return kept;
}

// Takes datagrams until one with text comes; answers how many came before it (-1: none came).
int turnsBefore(DispatcherInbox& inbox, const std::string& text)
{
    for (int turns = 0;; ++turns) {
        const std::optional<DispatcherInbox::Received> next = inbox.next();
        if (!next)
            return -1;
        if (next->wireText == text)
            return turns;
    }
}

}  // namespace

// However long one user's backlog, and whenever another user's datagram comes, that datagram waits
// for at most one datagram of each other user who has some waiting.
TEST(DispatcherInboxTest, ABacklogDelaysAnotherUsersNextDatagramByAtMostOneTurnPerWaitingUser)
{
    for (int served = 0; served < 20; ++served) {
        DispatcherInbox inbox({ kOwnUser });
        ASSERT_EQ(offerMany(inbox, kFlooding, "flood ", 200), 200);
        for (int turn = 0; turn < served; ++turn)
            inbox.next();
        ASSERT_TRUE(offer(inbox, kThird, "third's question"));
        EXPECT_LE(turnsBefore(inbox, "third's question"), 1) << "after " << served << " turns";
    }

    // Three users flooding (one of them without a known user): root waits three turns at most.
    DispatcherInbox inbox({ kOwnUser });
    for (const User& user : { User(kFlooding), User(kThird), User() })
        offerMany(inbox, user, "flood of " + std::to_string(user.value_or(-1)) + " ", 100);
    inbox.next();
    ASSERT_TRUE(offer(inbox, kOwnUser, "root's question"));
    EXPECT_LE(turnsBefore(inbox, "root's question"), 3);
}

TEST(DispatcherInboxTest, EachUsersDatagramsKeepTheirOrder)
{
    DispatcherInbox inbox({ kOwnUser });
    const std::vector<User> senders { kFlooding, kFlooding, kThird, User(), kOwnUser, kFlooding, kThird, User(), kFlooding };
    std::map<User, std::vector<std::string>> sent;
    for (std::size_t index = 0; index < senders.size(); ++index) {
        const std::string text = "datagram " + std::to_string(index);
        ASSERT_TRUE(offer(inbox, senders[index], text));
        sent[senders[index]].push_back(text);
    }
    EXPECT_EQ(inbox.waitingCount(), senders.size());

    std::map<User, std::vector<std::string>> served;
    while (const std::optional<DispatcherInbox::Received> next = inbox.next()) {
        EXPECT_EQ(next->replyPort, "/port/of/" + next->wireText);
        served[next->senderUser].push_back(next->wireText);
    }
    EXPECT_EQ(served, sent);
    EXPECT_TRUE(inbox.empty());
}

// Beyond a user's bound (datagrams or bytes) the user's datagrams are dropped and counted, with
// one trace line per run of drops; other users are kept meanwhile.
TEST(DispatcherInboxTest, AUsersExcessIsDroppedAndCountedWithOneLinePerRun)
{
    TraceLog log;
    DispatcherInbox inbox({ kOwnUser }, { 4, 1024, 16 });
    EXPECT_EQ(offerMany(inbox, kFlooding, "flood ", 10), 4);
    EXPECT_TRUE(offer(inbox, kThird, "third's"));
    EXPECT_EQ(inbox.droppedCount(), 6u);
    EXPECT_EQ(log.linesWith("Dropped"), 0) << "the run goes on";

    inbox.next();
    EXPECT_EQ(offerMany(inbox, kFlooding, "more ", 3), 1);  // the run ends with the one kept
    EXPECT_EQ(log.linesWith("Dropped 6 messages of user 65534"), 1) << log.text();
    while (inbox.next()) {
    }
    EXPECT_EQ(log.linesWith("Dropped 2 messages of user 65534 (too many of theirs waiting; 8 dropped in all)"), 1)
        << log.text();

    // The bytes bound: a datagram that would go beyond it is dropped, a smaller one still kept.
    EXPECT_TRUE(offer(inbox, User(), std::string(300, 'a')));
    EXPECT_FALSE(offer(inbox, User(), std::string(300, 'b')));
    EXPECT_TRUE(offer(inbox, User(), "c"));
    EXPECT_EQ(inbox.droppedCount(), 9u);
    EXPECT_EQ(log.linesWith("Dropped 1 messages of the crowd (users without an account or a session; the first of user unknown)"), 1) << log.text();
}

// Beyond the bound on users, a new user's datagrams are dropped, with one line once a place is
// free; the never dropped users are held whatever the bounds, and once one of their queues is
// full the inbox asks for nothing more to be taken until a turn has made room.
TEST(DispatcherInboxTest, NeverDroppedUsersAreHeldBeyondTheBoundsAndFillTheInbox)
{
    TraceLog log;
    DispatcherInbox inbox({ kOwnUser }, { 2, 1024, 1 });
    EXPECT_TRUE(offer(inbox, kFlooding, "flood"));
    EXPECT_FALSE(offer(inbox, kThird, "third's"));
    EXPECT_FALSE(offer(inbox, User(), "unknown's"));
    EXPECT_TRUE(offer(inbox, kOwnUser, "own 1"));
    EXPECT_FALSE(inbox.isFull());
    EXPECT_TRUE(offer(inbox, kOwnUser, "own 2"));
    EXPECT_TRUE(inbox.isFull());
    EXPECT_TRUE(offer(inbox, kOwnUser, std::string(2000, 'o'))) << "never dropped";
    EXPECT_EQ(inbox.droppedCount(), 2u);

    EXPECT_EQ(inbox.next()->wireText, "flood");  // the place among the users is free again
    EXPECT_EQ(log.linesWith("Dropped 2 messages of users beyond the 1 with messages waiting, the first of user 4242"), 1)
        << log.text();
    EXPECT_TRUE(offer(inbox, kThird, "third's"));
    EXPECT_EQ(inbox.next()->wireText, "own 1");
    EXPECT_TRUE(inbox.isFull());
    EXPECT_EQ(inbox.next()->wireText, "third's");
    EXPECT_EQ(inbox.next()->wireText, "own 2");
    EXPECT_TRUE(inbox.isFull()) << "by the bytes of the one left";
    inbox.next();
    EXPECT_FALSE(inbox.isFull());
}

namespace {

// The shares of a machine with two people (1000 and 1001, with accounts) beside root: every other
// id is the crowd.
uid_t sharesOfTwoPeople(uid_t user)
{
    return user == 1000 || user == 1001 ? user : DispatcherInbox::kCrowd;
}

constexpr uid_t kFirstCrowdId = 100000;

// Ids from kFirstCrowdId on, count of them.
std::vector<User> crowdOf(int count)
{
    std::vector<User> ids;
    for (int index = 0; index < count; ++index)
        ids.push_back(kFirstCrowdId + static_cast<uid_t>(index));
    return ids;
}

std::vector<User> joined(std::vector<User> first, const std::vector<User>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct ShareCase {
    const char* why;
    std::vector<User> senders;  // each offers datagramsEach, in turns
    int datagramsEach;
    std::size_t shares;         // held afterwards
    std::map<User, int> kept;   // of the senders named here
    int keptInAll;
};

// A share holds 8 datagrams; 2 shares are held beside root.
class DispatcherInboxShares : public testing::TestWithParam<ShareCase> {};

const ShareCase kShareCases[] = {
    { "a hundred ids without an account are one share, with one share's bound", crowdOf(100), 1, 1, {}, 8 },
    { "a sender whose user is unknown is of the crowd", { kFirstCrowdId, User() }, 6, 1, {}, 8 },
    { "each user with an account has a share of their own", { User(1000), User(1001) }, 6, 2, { { 1000, 6 }, { 1001, 6 } }, 12 },
    { "root is a share of its own, never dropped, whatever the crowd", joined({ User(0) }, crowdOf(3)), 12, 2, { { 0, 12 } }, 20 },
    { "however many ids, the crowd takes one place among the shares held",
      joined(crowdOf(50), { User(1000), User(1001) }), 2, 2, { { 1000, 2 }, { 1001, 0 } }, 10 },
};

INSTANTIATE_TEST_SUITE_P(Rules, DispatcherInboxShares, testing::ValuesIn(kShareCases));

TEST_P(DispatcherInboxShares, DatagramsAreHeldAndBoundedByTheirSendersShare)
{
    const ShareCase& rule = GetParam();
    SCOPED_TRACE(rule.why);
    DispatcherInbox inbox({ 0 }, { 8, 1024 * 1024, 2 }, sharesOfTwoPeople);
    std::map<User, int> kept;
    int keptInAll = 0;
    for (int round = 0; round < rule.datagramsEach; ++round) {
        for (const User& sender : rule.senders) {
            const bool taken = offer(inbox, sender, "from " + std::to_string(sender.value_or(-1)) + " " + std::to_string(round));
            kept[sender] += taken ? 1 : 0;
            keptInAll += taken ? 1 : 0;
        }
    }
    EXPECT_EQ(inbox.shareCount(), rule.shares);
    EXPECT_EQ(keptInAll, rule.keptInAll);
    for (const auto& [sender, count] : rule.kept)
        EXPECT_EQ(kept[sender], count) << "user " << sender.value_or(-1);
}

}  // namespace

// A crowd of ids that keeps offering more than its share can hold: the user with an account who
// comes after it is kept, and served after at most one datagram of the crowd; the crowd's drops
// are told in one line that names it.
TEST(DispatcherInboxTest, ACrowdOfIdsCannotKeepARealUsersDatagramOut)
{
    TraceLog log;
    DispatcherInbox inbox({ 0 }, DispatcherInbox::kDefaultLimits, sharesOfTwoPeople);
    for (int round = 0; round < 4; ++round) {
        for (const User& id : crowdOf(1000))
            offer(inbox, id, "crowd");
    }
    EXPECT_EQ(inbox.shareCount(), 1u);
    EXPECT_EQ(inbox.waitingCount(), DispatcherInbox::kDefaultLimits.datagramsPerUser);
    EXPECT_TRUE(inbox.isFull(User(kFirstCrowdId + 999))) << "every id of the crowd finds the crowd's queue full";
    EXPECT_TRUE(inbox.isFull(User())) << "and so does a sender whose user is unknown";
    EXPECT_FALSE(inbox.isFull(User(1000)));
    EXPECT_FALSE(inbox.isFull()) << "the crowd is not a never dropped user";

    ASSERT_TRUE(offer(inbox, 1000, "person's question"));
    EXPECT_LE(turnsBefore(inbox, "person's question"), 1);
    while (inbox.next()) {
    }
    EXPECT_EQ(log.linesWith("Dropped 3744 messages of the crowd (users without an account or a session; the first of user 100256)"), 1)
        << log.text();
}

// A datagram from a socket that is read only while its share has room is kept beyond the share's
// bound: its sender waited for room instead of losing it.
TEST(DispatcherInboxTest, ADatagramWhoseSenderWaitedForRoomIsKept)
{
    DispatcherInbox inbox({ 0 }, { 2, 1024 * 1024, 1 }, sharesOfTwoPeople);
    EXPECT_EQ(offerMany(inbox, kFirstCrowdId, "crowd ", 2), 2);
    EXPECT_TRUE(inbox.isFull(User(kFirstCrowdId + 1)));
    EXPECT_FALSE(offer(inbox, kFirstCrowdId + 1, "dropped"));
    EXPECT_TRUE(inbox.admit(kFirstCrowdId + 1, 10, true));
    EXPECT_TRUE(inbox.admit(1000, 10, true)) << "beyond the bound on shares too";
    EXPECT_EQ(inbox.droppedCount(), 1u);
}

// With the crowd's turns spaced, the crowd is served at most once an interval, whatever it holds;
// a user with an account passes it meanwhile, and a crowd alone waits for its turn.
TEST(DispatcherInboxTest, TheCrowdsTurnComesAtMostOnceAnInterval)
{
    using Clock = DispatcherInbox::Clock;
    DispatcherInbox inbox({ 0 }, DispatcherInbox::kDefaultLimits, sharesOfTwoPeople);
    inbox.setCrowdInterval(std::chrono::milliseconds(10));
    for (const User& id : crowdOf(100))
        offer(inbox, id, "crowd");
    const Clock::time_point start {};
    ASSERT_TRUE(inbox.next(start + std::chrono::hours(1)));
    const Clock::time_point served = start + std::chrono::hours(1);
    EXPECT_EQ(inbox.crowdDue(), served + std::chrono::milliseconds(10));
    EXPECT_FALSE(inbox.next(served + std::chrono::milliseconds(9))) << "the crowd alone waits for its turn";

    offerMany(inbox, 1000, "person ", 3);
    for (int turn = 0; turn < 3; ++turn) {
        const std::optional<DispatcherInbox::Received> next = inbox.next(served + std::chrono::milliseconds(9));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->senderUser, User(1000)) << "passes the crowd, turn " << turn;
    }
    const std::optional<DispatcherInbox::Received> due = inbox.next(served + std::chrono::milliseconds(10));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->wireText, "crowd");
    EXPECT_EQ(inbox.waitingCount(), 98u);
}
