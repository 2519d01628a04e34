#include "platform/qt/MountWatcher.h"

#include "platform/MountTable.h"
#include "platform/SystemRoot.h"
#include "tests/support/Sandbox.h"
#include "tests/support/WaitFor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::MountTable;

// Only the keeper's table folder is watched: one that others may write, or that another user
// made, is left alone until the keeper's stands there; then mounts are heard.
TEST(MountWatcher, WatchesOnlyTheKeepersTableFolder)
{
    const CaseSandbox sandbox;
    const std::string folder = MountTable::tableFolder();
    ASSERT_TRUE(platform::makeFolders(folder, 0755));
    MountWatcher watcher;

    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    watcher.start();
    EXPECT_FALSE(watcher.isWatching()) << "a folder that others may write";

    if (geteuid() == 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(lchown(folder.c_str(), 65534, static_cast<gid_t>(-1)), 0);
        watcher.start();
        EXPECT_FALSE(watcher.isWatching()) << "a folder of another user";
    }

    ASSERT_TRUE(MountTable::prepareTableFolder());
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy mounted(&watcher, &MountWatcher::volumeMounted);
    QSignalSpy changed(&watcher, &MountWatcher::tableChanged);
    ASSERT_TRUE(MountTable::addVolume({ "disk2s1", platform::systemPath("/Volumes/Two") }));
    EXPECT_TRUE(testing_support::waitFor([&] { return mounted.count() == 1; }));

    // An unmount changes the table without mounting anything.
    const int changesBefore = changed.count();
    ASSERT_EQ(MountTable::removeVolumesOfDisk("disk2").size(), 1u);
    EXPECT_TRUE(testing_support::waitFor([&] { return changed.count() > changesBefore; }));
    EXPECT_EQ(mounted.count(), 1);
}
