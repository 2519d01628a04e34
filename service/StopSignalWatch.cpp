/*
 * Turns SIGTERM and SIGINT into a readable pipe and a deadline. The constructor blocks both
 * signals, makes the pipe and starts a detached thread. That thread waits for a signal, writes its
 * number to the pipe and sleeps for kGrace; if the process is still there afterwards, it ends it
 * with status 1.
 */
#include "StopSignalWatch.h"

#include "platform/SystemLog.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace service {

namespace {

sigset_t stopSignals()
{
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    return watched;
}

// Runs on the watch's thread for the rest of the process; the pipe's write end is its own.
[[noreturn]] void watch(int writeFd)
{
    const sigset_t watched = stopSignals();
    int signalNumber = 0;
    // An interrupted wait is simply repeated; any other failure leaves the loop with a negative
    // number.
    while ((signalNumber = sigwaitinfo(&watched, nullptr)) < 0 && errno == EINTR) {
    }
    if (signalNumber < 0 || write(writeFd, &signalNumber, sizeof signalNumber) != static_cast<ssize_t>(sizeof signalNumber))
        signalNumber = SIGTERM;  // nothing tells the event loop: the deadline below ends the process
    std::this_thread::sleep_for(StopSignalWatch::kGrace);
    platform::systemLog("did not stop within " + std::to_string(StopSignalWatch::kGrace.count())
                        + " ms of signal " + std::to_string(signalNumber) + "; ending now");
    // Unlike exit(), this runs no exit handlers or static destructors, which might wait for the
    // stuck main thread.
    _exit(1);
}

}  // namespace

StopSignalWatch::StopSignalWatch()
{
    const sigset_t watched = stopSignals();
    if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) {
        mError = "cannot block the stop signals";
        return;
    }
    int fds[2] = { -1, -1 };
    if (pipe2(fds, O_CLOEXEC) != 0) {
        mError = "cannot make the stop pipe";
        // Undone on each later failure too: signals left blocked with no thread to take them would
        // stay pending and not stop the process.
        pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
        return;
    }
    try {
        std::thread(watch, fds[1]).detach();
    } catch (const std::system_error&) {
        close(fds[0]);
        close(fds[1]);
        mError = "cannot start the stop signal thread";
        pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
        return;
    }
    // Only the read end is non-blocking, so reading an empty pipe returns at once instead of
    // holding the event loop.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Set last, because isWatching() goes by this descriptor alone.
    mReadFd = fds[0];
}

}  // namespace service
