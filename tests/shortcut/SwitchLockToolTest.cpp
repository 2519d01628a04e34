/*
 * Runs the bundled switch-lock tool and checks its exit status: 0 when the request reached the
 * status item, 1 when nobody listens in its place, 2 for bad arguments. A test that needs the
 * status item calls listenAsStatusItem() before the run; the receiver then appends what arrives to
 * a list, which the test reads after waiting for it to fill.
 */
#include "ShortcutFixture.h"
#include "platform/ZervaApplications.h"
#include "platform/qt/AppleEventReceiver.h"
#include "tests/launcherclient/LauncherFixture.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QList>

using namespace launcher_fixture;
using namespace shortcut_fixture;

namespace {

class SwitchLockToolTest : public LauncherTest {
protected:
    // Receives the status item's events from now on.
    void listenAsStatusItem()
    {
        mStatusItem = std::make_unique<AppleEventReceiver>(QString::fromLatin1(zerva::kStatusItemBundleIdentifier));
        ASSERT_TRUE(mStatusItem->listen()) << mStatusItem->errorString().toStdString();
        QObject::connect(mStatusItem.get(), &AppleEventReceiver::eventReceived,
            [this](const platform::AppleEvent& event) { mEvents << event; });
    }

    std::unique_ptr<AppleEventReceiver> mStatusItem;
    QList<platform::AppleEvent> mEvents;
};

TEST_F(SwitchLockToolTest, AsksTheStatusItemToSwitchTheDrivesLock)
{
    listenAsStatusItem();
    // Quotes, a space and a dollar sign: a shell on the way would change them.
    const std::string serial = "SN 'quoted' $HOME";
    EXPECT_EQ(run(bundledSwitchLockTool(), { serial }).status, 0);
    ASSERT_TRUE(testing_support::waitFor([this] { return !mEvents.isEmpty(); }));
    const platform::AppleEvent expected { "XRsi", "XRlk", { { "XRsn", serial } } };
    // Comparing the whole list also fails the test if a second event has arrived.
    EXPECT_EQ(mEvents, QList<platform::AppleEvent> { expected });
}

TEST_F(SwitchLockToolTest, SaysWhenTheStatusItemIsNotRunning)
{
    EXPECT_EQ(run(bundledSwitchLockTool(), { "SN1" }).status, 1);
}

TEST_F(SwitchLockToolTest, WantsExactlyOneSerialNumber)
{
    // { "" } has the right count, so an empty serial number must be refused by itself.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>> { {}, { "" }, { "SN1", "SN2" } })
        EXPECT_EQ(run(bundledSwitchLockTool(), arguments).status, 2) << arguments.size() << " arguments";
}

}  // namespace
