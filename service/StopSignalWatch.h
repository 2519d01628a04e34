#pragma once

#include <chrono>

namespace service {

// Ends the service on SIGTERM or SIGINT whatever its main thread is busy with. A thread of its
// own takes the signal, makes stopRequestFd() readable for the event loop (which then stops
// cleanly), and ends the process outright, with a log line, when it still runs kGrace after the
// signal.
//
// Construct it before any other thread starts: it blocks the two signals in the calling thread,
// so that every thread started later inherits the block and only the watch takes them.
class StopSignalWatch {
public:
    static constexpr std::chrono::milliseconds kGrace { 1500 };

    StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // False when the watch could not be set up (error() says why); the signals then keep their
    // default action.
    bool isWatching() const { return mReadFd >= 0; }
    const char* error() const { return mError; }

    // Readable once a stop signal came; reading it yields the signal number (an int).
    int stopRequestFd() const { return mReadFd; }

private:
    int mReadFd = -1;
    const char* mError = "";
};

}  // namespace service
