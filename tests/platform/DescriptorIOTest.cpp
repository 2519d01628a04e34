/*
 * Runs writeAll and readAll over small pipes, with a thread at the other end wherever the data may
 * exceed what the pipe holds. The write test forces short writes and interrupted calls; the read
 * test goes through sizes around the limit. In both, closing the write end is what tells the
 * reader that the data is over, so the writer thread closes it as soon as writeAll returns.
 */
#include "platform/DescriptorIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using platform::readAll;
using platform::writeAll;

namespace {

// Owns both ends of a pipe. An end can be closed early, and its entry then becomes -1, so the
// destructor does not close a number that may since have been given to another file.
struct Pipe {
    Pipe()
    {
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // A small pipe makes every large write block part-way.
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end)
    {
        if (fds[end] >= 0)
            close(fds[end]);
        fds[end] = -1;
    }
    int fds[2] { -1, -1 };
};

// Neighbouring letters differ by 7 places, and the sequence shifts by one more every 251 bytes, so
// lost or swapped blocks are likely to show. Index 0 gives 'a', index 1 'h', and index 251 gives
// (1757 + 1) % 26 = 16, 'q'.
std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// A handler has to exist: SIGUSR1 would end the process by default, and an ignored signal would
// not interrupt the write.
void doNothing(int) {}

}  // namespace

// The reader takes small bites and interrupts the writer with a signal (no SA_RESTART) after each,
// so the writer's calls return short counts and EINTR; every byte must still arrive, in order.
TEST(DescriptorIO, WriteAllFinishesAgainstAReaderThatTakesPartsAndInterrupts)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = doNothing;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    Pipe channel;
    // 1 << 20 is 1048576 bytes, 256 times the 4096 asked for as the pipe's size, so the writer
    // blocks many times.
    const std::string payload = pattern(1 << 20);
    std::atomic<bool> written { false };
    std::atomic<bool> done { false };
    std::thread writer([&] {
        written = writeAll(channel.fds[1], payload);
        // The loop below ends at a count of 0, which read gives once the write end is closed.
        channel.closeEnd(1);
        done = true;
    });
    std::string received;
    char bite[1000];
    for (;;) {
        const ssize_t count = read(channel.fds[0], bite, sizeof bite);
        if (count < 0 && errno == EINTR)
            continue;
        ASSERT_GE(count, 0);
        if (count == 0)
            break;
        received.append(bite, static_cast<std::size_t>(count));
        if (!done)
            pthread_kill(writer.native_handle(), SIGUSR1);
    }
    // Joining comes before the old signal action is restored, since a signal still on its way to
    // the writer could then end the process. It also makes the writer's result final.
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), payload.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both megabyte strings.
    EXPECT_TRUE(received == payload);
}

TEST(DescriptorIO, WriteAllFailsOnADescriptorThatTakesNothing)
{
    Pipe channel;
    EXPECT_FALSE(writeAll(channel.fds[0], "text"));  // the read end
    EXPECT_FALSE(writeAll(-1, "text"));
    EXPECT_TRUE(writeAll(-1, ""));  // nothing to write: nothing to fail
}

TEST(DescriptorIO, ReadAllReadsToTheEndWithinTheLimit)
{
    struct Case {
        std::size_t size;
        std::size_t limit;
        bool read;
        const char* why;
    };
    // Going over the limit gives no content at all, not a shortened one. Empty input under a zero
    // limit is a success with an empty string, which differs from nullopt.
    const Case cases[] = {
        { 0, 0, true, "empty input, no room" },
        { 0, 10, true, "empty input" },
        { 100, 100, true, "exactly the limit" },
        { 101, 100, false, "one byte over the limit" },
        { 3000, 0, false, "anything over a zero limit" },
        { 20000, 20000, true, "several buffers, exactly the limit" },
        { 20001, 20000, false, "several buffers, one byte over" },
        { 50000, SIZE_MAX, true, "no limit" },
    };
    for (const Case& c : cases) {
        Pipe channel;
        const std::string payload = pattern(c.size);
        // Payloads larger than the pipe would block a single thread that wrote first and read
        // afterwards. The result of writeAll is ignored because a refused read may close the pipe
        // on it.
        std::thread writer([&] {
            writeAll(channel.fds[1], payload);
            channel.closeEnd(1);
        });
        const auto content = readAll(channel.fds[0], c.limit);
        channel.closeEnd(0);  // a writer stopped at the limit is released
        writer.join();
        EXPECT_EQ(content.has_value(), c.read) << c.why;
        if (content) {
            EXPECT_TRUE(*content == payload) << c.why;
        }
    }
}

TEST(DescriptorIO, ReadAllFailsOnADescriptorThatCannotBeRead)
{
    Pipe channel;
    EXPECT_EQ(readAll(channel.fds[1]), std::nullopt);  // the write end
    EXPECT_EQ(readAll(-1), std::nullopt);
}
