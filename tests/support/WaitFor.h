#pragma once

#include <chrono>
#include <functional>

// The one way tests wait: for a condition, never for a fixed time.
namespace testing_support {

// How long a condition may take on a loaded machine before the test fails.
inline constexpr std::chrono::milliseconds kPatience { 30000 };

// Checks condition until it holds or timeout has passed and answers its last value. Meanwhile the
// calling thread's Qt events are delivered (QTest::qWaitFor), so replies and signals arrive; a
// process without a Qt event loop simply checks again every few milliseconds.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience);

}  // namespace testing_support
