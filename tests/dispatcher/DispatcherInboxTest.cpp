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
    EXPECT_EQ(log.linesWith("Dropped 1 messages of user unknown"), 1) << log.text();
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
