#include "dispatcher/DispatcherShares.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

constexpr uid_t kServiceUser = 0;

// The look-ups a DispatcherShares makes, on a clock the test moves: 1000 has an account.
struct CountedLookUps {
    std::map<uid_t, int> asked;
    DispatcherShares::Clock::time_point now {};
    DispatcherShares shares { kServiceUser,
                              [this](uid_t user) {
                                  ++asked[user];
                                  return user == 1000;
                              },
                              [this] { return now; } };
};

}  // namespace

// Each id is looked up once while its answer is kept, whatever it sends; root and the service's
// user never are; a look-up kept past its time is made again, so an account made meanwhile counts.
TEST(DispatcherShares, AnIdIsLookedUpOnceWhileItsAnswerIsKept)
{
    CountedLookUps counted;
    for (int datagram = 0; datagram < 100; ++datagram) {
        EXPECT_EQ(counted.shares.shareOf(uid_t(1000)), 1000u);
        EXPECT_EQ(counted.shares.shareOf(uid_t(100000)), DispatcherShares::kCrowd);
        EXPECT_EQ(counted.shares.shareOf(uid_t(0)), 0u);
    }
    EXPECT_EQ(counted.shares.shareOf(std::nullopt), DispatcherShares::kCrowd);
    EXPECT_EQ(counted.asked, (std::map<uid_t, int> { { 1000, 1 }, { 100000, 1 } }));

    counted.now += DispatcherShares::kKeptFor;
    counted.shares.shareOf(uid_t(100000));
    EXPECT_EQ(counted.asked[100000], 2);
}

// However many ids send, what is kept stays bounded, and each id costs at most one look-up per
// round of them while its answer is kept.
TEST(DispatcherShares, WhatIsKeptIsBounded)
{
    CountedLookUps counted;
    const uid_t ids = static_cast<uid_t>(DispatcherShares::kMostKept);
    for (uid_t id = 0; id < ids; ++id)
        counted.shares.shareOf(100000 + id);
    for (uid_t id = 0; id < ids; ++id)
        counted.shares.shareOf(100000 + id);
    EXPECT_EQ(counted.asked.size(), DispatcherShares::kMostKept);
    EXPECT_EQ(counted.asked[100000], 1) << "all kept while there is room";
    counted.shares.shareOf(uid_t(200000));  // one more forgets the others and is kept
    counted.shares.shareOf(uid_t(200000));
    EXPECT_EQ(counted.asked[200000], 1);
    counted.shares.shareOf(uid_t(100000));
    EXPECT_EQ(counted.asked[100000], 2);
}

// An account or a session that the service's watch finds counts at once, without a look-up and
// for good, even for an id whose look-up said crowd a moment before.
TEST(DispatcherShares, AnAccountTheWatchFindsCountsAtOnceWithoutALookUp)
{
    CountedLookUps counted;
    EXPECT_EQ(counted.shares.shareOf(uid_t(100000)), DispatcherShares::kCrowd);
    counted.shares.knownToHaveOwn(100000);
    counted.shares.knownToHaveOwn(100001);
    counted.now += 10 * DispatcherShares::kKeptFor;
    EXPECT_EQ(counted.shares.shareOf(uid_t(100000)), 100000u);
    EXPECT_EQ(counted.shares.shareOf(uid_t(100001)), 100001u);
    EXPECT_EQ(counted.asked, (std::map<uid_t, int> { { 100000, 1 } }));
}
