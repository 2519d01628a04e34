/*
 * Turns stop signals into a readable pipe: the handler writes a byte that asked() polls for but
 * never consumes, so a stop stays visible.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

int gStopWrite = -1;

void noteStop(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gStopWrite, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals()
{
    int ends[2] = { -1, -1 };
    // Non-blocking, so a full pipe cannot hang the handler.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    mRead = UniqueFd(ends[0]);
    mWrite = UniqueFd(ends[1]);
    gStopWrite = mWrite.get();
    struct sigaction action {};
    action.sa_handler = noteStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // Handlers go first; the members close the pipe only after this body.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    gStopWrite = -1;
}

bool StopSignals::asked() const
{
    pollfd ready { mRead.get(), POLLIN, 0 };
    return mRead.valid() && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

}  // namespace platform
