// The logind session watcher where there is no bus: it says so once and gives no notices.

#include "platform/qt/LogindSessionWatcher.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>

TEST(SessionWatcherTest, WithoutABusStartAnswersFalseAndTheProgramGoesOn)
{
    // connectToBus files the connection under the name given here, and Qt keeps it there until
    // disconnectFromBus is called with the same name at the end of the test.
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zerva-bus"),
                                                                QStringLiteral("zerva-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    LogindSessionWatcher watcher(noBus);
    QSignalSpy resign(&watcher, &SessionWatcher::sessionDidResignActive);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.start());
    const std::string log = testing::internal::GetCapturedStderr();
    const auto first = log.find("No system bus");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from first + 1 finds a second copy of the message anywhere later in the output, so
    // the two start() calls above must share one message. The capture begins before the first of
    // them.
    EXPECT_EQ(log.find("No system bus", first + 1), std::string::npos) << "said more than once: " << log;
    EXPECT_FALSE(watcher.holdsInhibitor());
    EXPECT_TRUE(watcher.sessionPath().isEmpty());
    EXPECT_EQ(resign.count(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("zerva-no-bus"));
}
