/*
 * Checks who is reported as the user at the machine, in two layers. The parser
 * activeUserInSeatState is fed plain texts from a table, and activeSeatUser is run against a seat
 * state file that the tests write under the sandbox's system root. The file's owner, mode and type
 * decide whether its content counts, so the outcome depends on whether the tests run as root.
 */
#include "platform/ActiveSeatUser.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

using platform::activeSeatUser;
using platform::activeUserInSeatState;

namespace {

// A seat state text and the user id the parser must find in it, nullopt where it must find none.
struct SeatStateCase {
    const char* text;
    std::optional<uid_t> user;
    const char* why;
};

// The number must be plain digits that fit a user id. 4294967295 is 2^32 - 1, the value of
// (uid_t)-1; 4294967296 is one more and, cut to 32 bits, would become 0 and pass for root.
const SeatStateCase kSeatStateCases[] = {
    { "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=4242\nSESSIONS=c2 c1\nUIDS=4242 1000\n", 4242u, "a seat with an active session" },
    { "ACTIVE_UID=0", 0u, "root at the machine, no line end" },
    { "IS_SEAT0=1\nSESSIONS=c1\nUIDS=1000\n", std::nullopt, "sessions, none active" },
    { "", std::nullopt, "an empty file" },
    { "ACTIVE_UID=\n", std::nullopt, "no digits" },
    { "ACTIVE_UID= 4242\n", std::nullopt, "a blank before the digits" },
    { "ACTIVE_UID=4242 \n", std::nullopt, "a blank after the digits" },
    { "ACTIVE_UID=+4242\n", std::nullopt, "a sign" },
    { "ACTIVE_UID=4242x\n", std::nullopt, "a letter after the digits" },
    { "ACTIVE_UID=4294967295\n", std::nullopt, "the id that stands for no user" },
    { "ACTIVE_UID=4294967296\n", std::nullopt, "beyond any user id" },
    { "X_ACTIVE_UID=4242\n", std::nullopt, "another key that ends the same" },
    { "ACTIVE_UID=1000\nACTIVE_UID=4242\n", 1000u, "the first such line counts" },
};

// The seat state file of the sandbox's system root, written fresh with mode.
void writeSeatState(const std::string& text, unsigned mode = 0644)
{
    // An earlier step may have left a link, a folder or another user's file here; removing it
    // first makes the new file belong to the user running the test.
    std::filesystem::remove_all(platform::seatStatePath());
    testing_support::writeFile(platform::seatStatePath(), text, mode);
    // The umask can take bits away when a file is created: 0664 under a umask of 022 becomes 0644,
    // and the group-writable case would test nothing. chmod is not subject to it.
    chmod(platform::seatStatePath().c_str(), mode);
}

}  // namespace

TEST(ActiveSeatUser, ReadsTheStrictUserIdOfTheActiveSession)
{
    for (const SeatStateCase& c : kSeatStateCases)
        EXPECT_EQ(activeUserInSeatState(c.text), c.user) << c.why;
}

TEST(ActiveSeatUser, IsReadFromTheSeatStateFileUnderTheSystemRoot)
{
    EXPECT_EQ(platform::seatStatePath(), Sandbox::current().root() + "/run/systemd/seats/seat0");
    std::filesystem::remove_all(platform::seatStatePath());
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "no login manager";
    writeSeatState("ACTIVE=c2\nACTIVE_UID=4242\n");
    // The file belongs to whoever runs the test, so the same text counts for root and is refused
    // for an ordinary user.
    if (geteuid() == 0) {
        EXPECT_EQ(activeSeatUser(), 4242u);
    } else {
        EXPECT_EQ(activeSeatUser(), std::nullopt) << "only root's file counts";
    }
}

// Only a regular file of root's that nobody else may write tells who is at the machine.
TEST(ActiveSeatUser, TrustsOnlyARegularFileOfRootsThatOnlyRootWrites)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make root's and another user's files";
    const std::string state = platform::seatStatePath();
    const std::string elsewhere = Sandbox::current().folder() + "/seat-elsewhere";
    // The link's target holds a good line, so following the link could yield 4242 instead of
    // nothing.
    testing_support::writeFile(elsewhere, "ACTIVE_UID=4242\n");

    writeSeatState("ACTIVE_UID=4242\n", 0664);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "writable by its group";
    writeSeatState("ACTIVE_UID=4242\n", 0646);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "writable by everyone";
    // Back to the default mode, so that the owner is the one thing wrong with the file in the next
    // check.
    writeSeatState("ACTIVE_UID=4242\n");
    ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "another user's file";
    std::filesystem::remove(state);
    std::filesystem::create_symlink(elsewhere, state);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "a link to a file of root's";
    std::filesystem::remove(state);
    std::filesystem::create_directory(state);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "a folder";
    std::filesystem::remove(state);
    // A blocking open of a pipe for reading waits until a writer comes. None comes here, so code
    // that waited would hang the test.
    ASSERT_EQ(mkfifo(state.c_str(), 0644), 0);
    EXPECT_EQ(activeSeatUser(), std::nullopt) << "a pipe, which is not waited for";
    std::filesystem::remove(state);
}
