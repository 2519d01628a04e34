#pragma once

#include "platform/SystemLog.h"

#include <chrono>

// For its life, the limit of platform::systemLogFromPeer reads the time from this clock, which
// stands still but when the test moves it.
class PeerLineClock {
public:
    PeerLineClock() { platform::usePeerLineClock([this] { return mNow; }); }
    ~PeerLineClock() { platform::usePeerLineClock(&std::chrono::steady_clock::now); }
    PeerLineClock(const PeerLineClock&) = delete;
    PeerLineClock& operator=(const PeerLineClock&) = delete;

    void advance(std::chrono::steady_clock::duration by) { mNow += by; }

private:
    std::chrono::steady_clock::time_point mNow = std::chrono::steady_clock::now();
};
