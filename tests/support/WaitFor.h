#pragma once

#include <chrono>
#include <functional>

// The one way tests wait: for a condition, never for a fixed time.
namespace testing_support {

// How long a condition may take on a loaded machine before the test fails.
inline constexpr std::chrono::milliseconds kPatience { 30000 };

// Checks condition until it holds or timeout has passed and answers its last value. Meanwhile the
// calling thread's Qt events are delivered, as QTest::qWaitFor does, so replies, signals and
// deferred deletes arrive; the condition is checked again after every pass of the event loop and
// at least every 2 ms. A process without a QCoreApplication uses QTest::qWaitFor as it is.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience);

}  // namespace testing_support
