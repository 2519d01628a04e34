#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

namespace testing_support {

namespace {

// How often a wait looks at a condition that no event announces (a file, a process).
constexpr std::chrono::milliseconds kLookAgain { 2 };

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    if (!QCoreApplication::instance())
        return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
    // QTest::qWaitFor's rules (the condition first, deferred deletes delivered), but woken by every
    // event rather than after a 10 ms sleep per pass, so that a message exchange within this
    // process takes no sleep at each step.
    if (condition())
        return true;
    const QDeadlineTimer deadline(timeout);
    QTimer lookAgain;
    lookAgain.start(kLookAgain);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition())
            return true;
    } while (!deadline.hasExpired());
    return condition();
}

}  // namespace testing_support
