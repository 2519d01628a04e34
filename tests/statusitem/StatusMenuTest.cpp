// The status menu against the device service stand-in: its layouts for none, one and several
// drives, its lock items and volume items, and items that act on the drive they were built for.

#include "platform/qt/AppleEventReceiver.h"
#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "tests/standins/diskutil/DiskutilStandIn.h"
#include "Controllers/StatusItem/ManagerLink.h"
#include "platform/PreferenceDomain.h"
#include "service/ScenarioFile.h"
#include "platform/ToolRunner.h"
#include "Models/Device.h"
#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Models/EncryptionCapableDevice.h"
#include "tests/support/Sandbox.h"
#include "Controllers/StatusItem/StatusIconBlinker.h"
#include "StatusItemFixture.h"
#include "Controllers/StatusItem/UnlockWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <algorithm>
#include <filesystem>

namespace {

// The model's lock-state texts in another language, for as long as it is installed.
class OtherLanguage : public QTranslator {
public:
    // The translation lasts as long as the object, so a test declares it before it starts the
    // status item, and the models are then created with the other language in place.
    OtherLanguage() { QCoreApplication::installTranslator(this); }
    ~OtherLanguage() override { QCoreApplication::removeTranslator(this); }
    // No translation file is loaded, so the base class would report itself empty, and
    // installTranslator() announces a language change only for a translator that is not empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string means "no translation here", so Qt falls back to the source text. That is
        // why "Quit" stays English in a menu whose lock item is French.
        if (qstrcmp(context, "LockState") != 0)
            return QString();
        static const QHash<QString, QString> texts {
            { "Locked", "Verrouillé" }, { "Unlocked", "Déverrouillé" }, { "Disabled", "Désactivé" },
            { "Unlock device...", "Déverrouiller..." }, { "Lock device", "Verrouiller" },
        };
        // A text missing from the table yields a null string too, and so also falls back to its
        // source text.
        return texts.value(QString::fromUtf8(source));
    }
};

// Adds to the shared fixture what the menu tests need: finding an item by its text, a manager
// bundle that records its starts, and a look at the running processes.
class StatusMenuTest : public StatusItemFixture {
protected:
    // Compares the whole text, so the indent of five spaces before volume and lock items in the
    // one-drive layout is part of the name to pass. Searches one level only: for an item in a
    // drive's submenu, pass that submenu. The first match wins, and the answer is null when there
    // is none.
    QAction* item(const QString& text, QMenu* menu = nullptr) const
    {
        for (QAction* action : (menu ? menu : statusItem->menu())->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // A bundle with the manager's identifier whose program only counts its starts (in the
    // program's path + ".log") and ends; answers the program's path.
    static std::string installLaunchCountingManager()
    {
        const std::string bundle = Sandbox::current().root() + "/Applications/Zerva Drivestead.app";
        testing_support::writeFile(bundle + "/Contents/Info.plist",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleIdentifier</key><string>com.zerva.drivestead</string>"
                                   "<key>CFBundleExecutable</key><string>launch-counter</string>"
                                   "</dict></plist>\n");
        const std::string program = bundle + "/Contents/MacOS/launch-counter";
        // In the script, $0 is the path it was started by, so the log lands beside the program.
        // Appending keeps the lines of earlier starts, and mode 0755 lets the script be executed.
        testing_support::writeFile(program, "#!/bin/sh\necho started >> \"$0.log\"\n", 0755);
        return program;
    }
    // The script writes one line for a start, so the number of newlines is the number of starts:
    // two starts leave "started" twice and give 2. A start counts only once its echo has run, so
    // wait for isRunning() to turn false before reading the count.
    static int launches(const std::string& program)
    {
        const std::string log = testing_support::readFile(program + ".log");
        return int(std::count(log.begin(), log.end(), '\n'));
    }
    // True while a process runs the program (its command line names it).
    static bool isRunning(const std::string& program)
    {
        std::error_code error;
        // With the error_code argument, a /proc that cannot be opened gives an empty range instead
        // of an exception, and the answer is then false.
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            // Process directories have names made of digits only: "1234" is looked at, "self" and
            // "meminfo" are skipped.
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // A script runs as its interpreter with the script's path as an argument, so the path
            // is searched for anywhere in the command line instead of being compared with its
            // start. The NUL bytes between the arguments do not stop std::string::find.
            if (testing_support::readFile(entry.path().string() + "/cmdline").find(program) != std::string::npos)
                return true;
        }
        return false;
    }

    QString volumePath(const QString& name) const
    {
        return QString::fromStdString(Sandbox::current().root()) + QStringLiteral("/Volumes/") + name;
    }
};

}  // namespace

TEST_F(StatusMenuTest, WithoutDrivesTheMenuOffersOnlyTheManagerAndQuit)
{
    startService({});
    startStatusItem();
    // The round trip comes first so that the empty list is checked after the service has been
    // heard, not merely before any drive could have been reported.
    EXPECT_TRUE(serviceRoundTrip());
    statusItem->reloadDevices();
    EXPECT_EQ(describeMenu(statusItem->menu()),
              QStringList({ "(off) No Zerva device connected", "Open Zerva Drivestead...", "---", "Quit" }));
    EXPECT_EQ(item("Open Zerva Drivestead...")->property("tag").toInt(), -1);
    EXPECT_EQ(item("Quit")->property("tag").toInt(), -2);
    EXPECT_FALSE(statusItem->onlyOneDeviceMode());
}

TEST_F(StatusMenuTest, WithoutATrayTheIconIsMadeAnywayWithItsWorkingMenu)
{
    // Offscreen has no tray, like a session whose panel starts after the status item.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    startService({ plainDrive("p1", 2, {}) });
    startStatusItem();
    QSystemTrayIcon* icon = statusItem->statusItem();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->contextMenu(), statusItem->menu());
    EXPECT_FALSE(icon->icon().isNull());
    ASSERT_TRUE(waitForPublished(1));
    // Read through the icon and without a call to reloadDevices(), so this also shows that the
    // menu attached to the icon follows the device list by itself.
    EXPECT_TRUE(waitUntil([&] { return describeMenu(icon->contextMenu()) == QStringList({ "Drive p1", "---", "Quit" }); }));
    item("Quit")->trigger();
    EXPECT_EQ(quitCalls, 1);
}

TEST_F(StatusMenuTest, OneDriveListsItsVolumesIndentedAndOpensTheirMountPoints)
{
    startService({ plainDrive("p1", 2, { "Data", "Media" }) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    // Rebuilds the menu now, so the checks below can read it directly instead of waiting for it to
    // catch up with the list.
    statusItem->reloadDevices();
    EXPECT_TRUE(statusItem->onlyOneDeviceMode());
    // With a single drive there is no submenu: the drive's name heads the menu and its volumes
    // stand below it, set off by the five-space indent. The manager's item, which the empty menu
    // has, is not there.
    EXPECT_EQ(describeMenu(statusItem->menu()),
              QStringList({ "Drive p1", "---", "     Data", "     Media", "---", "Quit" }));

    // The text needs its indent, or item() returns null. The click has to yield the mount point
    // under the sandbox's Volumes folder, not just the volume's name.
    item("     Data")->trigger();
    EXPECT_EQ(openedFolders, QStringList({ volumePath("Data") }));
}

TEST_F(StatusMenuTest, OneLockedEncryptedDriveShowsTheUnlockItemWithTheLockedPicture)
{
    startService({ encryptedDrive("e1", 3, true) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    EncryptionCapableDevice* encryption = waitForEncryption("e1");
    ASSERT_NE(encryption, nullptr);
    // The lock state can arrive after the drive is published, so the menu is rebuilt only once the
    // model says Locked.
    ASSERT_TRUE(waitUntil([&] { return encryption->lockState() == LockState::Locked; }));
    windows->authentificationWindow()->hide();  // opened because the drive appeared locked
    statusItem->reloadDevices();
    // Locked: nothing mounted, so no volume items.
    EXPECT_EQ(describeMenu(statusItem->menu()), QStringList({ "Vault e1", "     Unlock device...", "---", "Quit" }));
    QAction* lockItem = item("     Unlock device...");
    ASSERT_NE(lockItem, nullptr);
    // A QIcon does not tell which picture it was made from, so the item's imageName property is
    // compared, and the icon itself is only checked for being there.
    EXPECT_EQ(lockItem->property("imageName").toString(), QStringLiteral("Locked"));
    EXPECT_FALSE(lockItem->icon().isNull());
}

TEST_F(StatusMenuTest, SeveralDrivesGetASubmenuEach)
{
    // One drive for each shape of submenu: with a volume but no encryption, encrypted and
    // unlocked, and with nothing mounted.
    startService({ plainDrive("p1", 2, { "Data" }), encryptedDrive("e2", 3, false), plainDrive("p3", 4, {}) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(3));
    ASSERT_TRUE(waitForEncryption("e2"));
    // Until the state is known to be Unlocked, the submenu of e2 could not be relied on to offer
    // "Lock device".
    ASSERT_TRUE(waitUntil([&] { return encryptionOf(device("e2"))->lockState() == LockState::Unlocked; }));
    statusItem->reloadDevices();
    EXPECT_FALSE(statusItem->onlyOneDeviceMode());
    // The drives appear in the order they became available; compare per drive.
    const QStringList lines = describeMenu(statusItem->menu());
    // Collects a drive's own line and the lines of its submenu, in menu order. The " / " after the
    // name keeps similar names apart: for "Drive p1" it takes "Drive p1 / Data" but would leave
    // out "Drive p10".
    auto linesOf = [&](const QString& name) {
        QStringList own;
        for (const QString& line : lines) {
            if (line == name || line.startsWith(name + " / "))
                own << line;
        }
        return own;
    };
    // A separator stands only between groups that have items. p1 has volumes and details, so one
    // separator; e2 has a lock item, volumes and details, so two; p3 has only details, so none.
    EXPECT_EQ(linesOf("Drive p1"), QStringList({ "Drive p1", "Drive p1 / Data", "Drive p1 / ---", "Drive p1 / Show details..." }));
    EXPECT_EQ(linesOf("Vault e2"), QStringList({ "Vault e2", "Vault e2 / Lock device", "Vault e2 / ---",
                                                 "Vault e2 / Vault e2", "Vault e2 / ---", "Vault e2 / Show details..." }));
    EXPECT_EQ(linesOf("Drive p3"), QStringList({ "Drive p3", "Drive p3 / Show details..." }));
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({ "---", "Quit" }));
    EXPECT_FALSE(lines.contains("Open Zerva Drivestead..."));
    for (const QString& name : { QStringLiteral("Drive p1"), QStringLiteral("Vault e2"), QStringLiteral("Drive p3") })
        EXPECT_TRUE(item(name)->isEnabled()) << name.toStdString();
}

TEST_F(StatusMenuTest, AnItemActsOnItsOwnDriveAfterTheListChangedWhileTheMenuWasOpen)
{
    startService({ plainDrive("p1", 2, {}), plainDrive("p2", 3, {}) });
    AppleEventReceiver manager(QStringLiteral("com.zerva.drivestead"));
    // The receiver listens under the manager's identifier before the status item starts, so
    // requests made while the drives appear reach it here.
    ASSERT_TRUE(manager.listen());
    QStringList serialsAsked;
    QObject::connect(&manager, &AppleEventReceiver::eventReceived, [&](const platform::AppleEvent& event) {
        if (event.eventClass == "KZRc" && event.eventId == "Mgui")
            serialsAsked << QString::fromStdString(std::get<std::string>(event.parameters.at("XRsn")));
    });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(2));
    // Taken before the detach, so the expected value does not depend on the list that is about to
    // change.
    const QString serial2 = device("p2")->serial();
    EXPECT_TRUE(serviceRoundTrip());
    // The service is flushed before the events: a drive's appearance handled in the first round
    // trip may send a request, and the second one brings that in before the list is cleared.
    EXPECT_TRUE(appleEventRoundTrip(manager, "com.zerva.drivestead"));
    serialsAsked.clear();  // the drives' own appearance may have asked for the manager

    statusItem->menu()->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return statusItem->menu()->isVisible(); }));
    // Both items are fetched while the menu is open and used after the detach. This needs the open
    // menu to keep its items although the device list has changed.
    QAction* detailsOfP1 = item("Show details...", item("Drive p1")->menu());
    QAction* detailsOfP2 = item("Show details...", item("Drive p2")->menu());
    ASSERT_NE(detailsOfP1, nullptr);
    ASSERT_NE(detailsOfP2, nullptr);

    ASSERT_EQ(service->control("Control_DetachDrive", { "p1" }).at(0), "1");
    ASSERT_TRUE(waitForPublished(1));
    // p2 is now at index 0; its item still names p2, and p1's item names a drive that is gone.
    detailsOfP2->trigger();
    detailsOfP1->trigger();
    ASSERT_TRUE(waitUntil([&] { return !serialsAsked.isEmpty(); }));
    // The first request ends the wait above. This round trip lets a second one, wrongly sent for
    // p1, arrive as well, so the comparison would catch it.
    EXPECT_TRUE(appleEventRoundTrip(manager, "com.zerva.drivestead"));
    EXPECT_EQ(serialsAsked, QStringList({ serial2 }));

    statusItem->menu()->hide();
    // The menu has to take up the detach after it is closed. With one drive left, it also changes
    // from submenus to the one-drive layout.
    ASSERT_TRUE(waitUntil([&] { return describeMenu(statusItem->menu()).first() == "Drive p2"; }));
    EXPECT_EQ(describeMenu(statusItem->menu()), QStringList({ "Drive p2", "---", "Quit" }));
}

TEST_F(StatusMenuTest, QuitRunsTheQuitAction)
{
    startService({});
    startStatusItem();
    statusItem->reloadDevices();
    item("Quit")->trigger();
    // One click has to lead to both counts, a quit call for the manager and one for the status
    // item, and to no more than one of each.
    EXPECT_EQ(managerQuitCalls, 1);
    EXPECT_EQ(quitCalls, 1);
}

TEST_F(StatusMenuTest, TheMenuFollowsVolumesMountedAndUnmountedBehindItsBack)
{
    // The tool is put in place before the service and the status item start, so it is there from
    // their first use of the mount state.
    ASSERT_TRUE(diskutil_standin::install(Sandbox::current().root()));
    startService({ plainDrive("p1", 2, { "Data" }) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    statusItem->reloadDevices();
    ASSERT_TRUE(describeMenu(statusItem->menu()).contains("     Data"));

    const std::string diskutil = Sandbox::current().root() + "/usr/sbin/diskutil";
    // Running the tool directly bypasses the status item and its menu, so only noticing the mount
    // change itself can bring the menu up to date. disk2 is p1's disk, from the number 2 given to
    // plainDrive.
    ASSERT_EQ(platform::runTool(diskutil, { "unmountDisk", "disk2" }, platform::ToolErrors::Discarded).status, 0);
    // With the last volume gone, its group goes too, separator included. That leaves one "---"
    // instead of two.
    EXPECT_TRUE(waitUntil([&] { return describeMenu(statusItem->menu()) == QStringList({ "Drive p1", "---", "Quit" }); }));
    ASSERT_EQ(platform::runTool(diskutil, { "mountDisk", "disk2" }, platform::ToolErrors::Discarded).status, 0);
    EXPECT_TRUE(waitUntil([&] { return describeMenu(statusItem->menu()).contains("     Data"); }));
}

TEST_F(StatusMenuTest, ANewlyAvailableDriveOpensTheManagerAtItUnlessTheUserSwitchedThatOff)
{
    struct Case {
        const char* name;
        std::optional<bool> openOnNewDevice;
        bool managerAsked;
    };
    // The absent key is a case of its own and must behave like true: only a stored false turns the
    // request off.
    const Case cases[] = {
        { "preference absent", std::nullopt, true },
        { "preference on", true, true },
        { "preference off", false, false },
    };
    startService({ plainDrive("p1", 2, {}) });
    AppleEventReceiver manager(QStringLiteral("com.zerva.drivestead"));
    ASSERT_TRUE(manager.listen());
    QStringList serialsAsked;
    QObject::connect(&manager, &AppleEventReceiver::eventReceived, [&](const platform::AppleEvent& event) {
        // Only requests that carry 0 in "tabi" are collected, so a request with another number
        // there would not satisfy the waits below.
        if (event.eventClass == "KZRc" && event.eventId == "Mgui" && std::get<std::int32_t>(event.parameters.at("tabi")) == 0)
            serialsAsked << QString::fromStdString(std::get<std::string>(event.parameters.at("XRsn")));
    });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    // p1 occupies disk 2, so the new drives take 3, 4 and 5 and are named n3, n4 and n5. The
    // changing number keeps them distinct, as they all stay attached.
    int disk = 3;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Current);
        if (each.openOnNewDevice) {
            ASSERT_TRUE(domain.setValuePlist("OpenKZROnNewDevice", platform::plistNewBool(*each.openOnNewDevice).get()));
        } else {
            ASSERT_TRUE(domain.setValuePlist("OpenKZROnNewDevice", nullptr));
        }
        // What the drives before this one asked for (p1 included) is in before the list is cleared.
        ASSERT_TRUE(serviceRoundTrip());
        ASSERT_TRUE(appleEventRoundTrip(manager, "com.zerva.drivestead"));
        serialsAsked.clear();
        service::DriveRecord drive = plainDrive("n" + std::to_string(disk), disk, {});
        ASSERT_EQ(service->control("Control_AttachDrive", { service::ScenarioFile::driveToXml(drive) }).at(0), "1");
        ++disk;
        // Nothing is detached between the cases, so the published count rises by one a round: 2, 3
        // and then 4.
        ASSERT_TRUE(waitForPublished(int(list->availableDevices().size()) + 1));
        if (each.managerAsked) {
            ASSERT_TRUE(waitUntil([&] { return !serialsAsked.isEmpty(); }));
            EXPECT_EQ(serialsAsked, QStringList({ QString::fromStdString(drive.serial) }));
        } else {
            // That nothing was sent cannot be waited for. Instead both channels are flushed, first
            // the service and then the events, after which a request would have shown up in the
            // list.
            EXPECT_TRUE(serviceRoundTrip());
            EXPECT_TRUE(appleEventRoundTrip(manager, "com.zerva.drivestead"));
            EXPECT_TRUE(serialsAsked.isEmpty());
        }
    }
}

TEST_F(StatusMenuTest, DrivesAppearingTogetherStartOneManagerWhichGetsTheLatestRequest)
{
    // No receiver listens yet, so a request for the manager finds only this bundle to start. Its
    // program ends at once without ever taking the request, which therefore stays pending.
    const std::string counter = installLaunchCountingManager();
    startService({ plainDrive("p1", 2, {}), plainDrive("p2", 3, {}), plainDrive("p3", 4, {}), plainDrive("p4", 5, {}) });
    startStatusItem();
    // However slow this machine, the request waits for the manager that the test plays below.
    statusItem->managerLink()->setRetry(std::chrono::milliseconds(20), std::chrono::seconds(120));
    QStringList appeared;
    // The order in which the drives appear is not fixed, so it is recorded here; the last serial
    // tells which request should win.
    QObject::connect(list.get(), &DeviceArrayController::deviceAppeared, [&](DeviceController* controller) {
        appeared << controller->mDevice()->serial();
    });
    ASSERT_TRUE(waitForPublished(4));
    ASSERT_EQ(appeared.size(), 4);
    // Every start happened before its drive's appearance returned; wait for each to have counted.
    ASSERT_TRUE(waitUntil([&] { return !isRunning(counter); }));
    // Four drives appeared and asked, yet there was one start: requests made while a started
    // manager is awaited must not start another.
    EXPECT_EQ(launches(counter), 1);

    // The started manager now receives: it gets the latest request, which the one after follows.
    AppleEventReceiver manager(QStringLiteral("com.zerva.drivestead"));
    QStringList serialsAsked;
    QObject::connect(&manager, &AppleEventReceiver::eventReceived, [&](const platform::AppleEvent& event) {
        if (event.eventClass == "KZRc" && event.eventId == "Mgui")
            serialsAsked << QString::fromStdString(std::get<std::string>(event.parameters.at("XRsn")));
    });
    // Connected first and listening second, so that the pending request cannot be delivered before
    // there is a slot to record it.
    ASSERT_TRUE(manager.listen());
    ASSERT_TRUE(waitUntil([&] { return !serialsAsked.isEmpty(); }));
    statusItem->reloadDevices();
    QAction* details = item("Show details...", item(QStringLiteral("Drive p1"))->menu());
    ASSERT_NE(details, nullptr);
    details->trigger();
    // Two requests in all: the pending one and the one from this click.
    ASSERT_TRUE(waitUntil([&] { return serialsAsked.size() == 2; }));
    // The first serial is that of the last drive to appear, so the three earlier requests were
    // replaced, not queued. The second is p1's, obtained by building the same record again.
    EXPECT_EQ(serialsAsked, QStringList({ appeared.last(), QString::fromStdString(plainDrive("p1", 2, {}).serial) }));
    // Waits out a possible second start first, so that its line would already be in the log when
    // the starts are counted.
    ASSERT_TRUE(waitUntil([&] { return !isRunning(counter); }));
    EXPECT_EQ(launches(counter), 1) << "a receiving manager is not started again";
}

TEST_F(StatusMenuTest, ALockMadeByAnotherClientReachesTheMenuThroughTheBroadcast)
{
    service::DriveRecord drive = encryptedDrive("e1", 3, false);
    drive.volumes.clear();  // no mount-table change: only the broadcast can tell the menu
    startService({ drive });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    ASSERT_TRUE(waitForEncryption("e1"));
    // Waits for the lock item to say "Lock device", so the later change to "Unlock device..." is a
    // real change and not the first state arriving.
    ASSERT_TRUE(waitUntil([&] {
        return describeMenu(statusItem->menu()) == QStringList({ "Vault e1", "     Lock device", "---", "Quit" });
    }));
    EXPECT_TRUE(serviceRoundTrip());

    // Rebuilding and opening the menu read the drive's model; the service is asked nothing.
    const size_t lockReads = commandsSent("Command_GetLockStatus").size();
    const size_t userReads = commandsSent("Command_GetUsers").size();
    statusItem->reloadDevices();
    statusItem->menu()->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return statusItem->menu()->isVisible(); }));
    statusItem->menu()->hide();
    // Commands sent by the rebuild or the opening would be logged before this round trip ends, so
    // the equal counts below mean that none were sent.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(commandsSent("Command_GetLockStatus").size(), lockReads);
    EXPECT_EQ(commandsSent("Command_GetUsers").size(), userReads);

    // The lock is made at the service, not through the status item, so the window manager has no
    // part in it.
    ASSERT_EQ(service->control("Control_SetValue", { "e1", "Locked", "1" }).at(0), "1");
    EXPECT_TRUE(waitUntil([&] {
        return describeMenu(statusItem->menu()) == QStringList({ "Vault e1", "     Unlock device...", "---", "Quit" });
    }));
    QAction* lockItem = item("     Unlock device...");
    ASSERT_NE(lockItem, nullptr);
    EXPECT_EQ(lockItem->property("imageName").toString(), QStringLiteral("Locked"));
    EXPECT_FALSE(windows->authentificationWindow()->isVisible()) << "only a drive that appears locked opens it";
}

TEST_F(StatusMenuTest, TheLockStateDecidesTheSameInAnotherLanguage)
{
    OtherLanguage language;
    startService({ encryptedDrive("e1", 3, true) });
    startStatusItem();
    ASSERT_TRUE(waitForPublished(1));
    EncryptionCapableDevice* encryption = waitForEncryption("e1");
    ASSERT_NE(encryption, nullptr);
    // Guards the rest of the test: without a translated text here, the checks below would pass in
    // English and prove nothing.
    ASSERT_EQ(encryption->lockedState().toString(), QString::fromUtf8("Verrouillé"));
    // It appeared locked: its unlock window opened by itself.
    ASSERT_TRUE(waitUntil([&] { return windows->authentificationWindow()->isVisible(); }));
    // Hidden so that its being visible at the end can only come from the click on the lock item.
    windows->authentificationWindow()->hide();

    statusItem->reloadDevices();
    EXPECT_EQ(describeMenu(statusItem->menu()), QStringList({ "Vault e1", QString::fromUtf8("     Déverrouiller..."), "---", "Quit" }));
    QAction* lockItem = item(QString::fromUtf8("     Déverrouiller..."));
    ASSERT_NE(lockItem, nullptr);
    // The picture is still chosen by the name "Locked" although the item's text is French, so the
    // choice cannot rest on the displayed text.
    EXPECT_EQ(lockItem->property("imageName").toString(), QStringLiteral("Locked"));
    EXPECT_FALSE(lockItem->icon().isNull());

    statusItem->updateStatusItemIcon();
    EXPECT_EQ(statusItem->blinker()->secondImage(), QStringLiteral("LockedBlink"));

    // Both calls meet a locked drive. Locking them all must skip it, and the item must open the
    // unlock window rather than lock. Code that compared the translated text with "Locked" would
    // take the drive for an unlocked one and send Command_Lock.
    statusItem->lockEveryDevice();
    lockItem->trigger();
    EXPECT_TRUE(windows->authentificationWindow()->isVisible());
    EXPECT_FALSE(windows->isLocking());
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_TRUE(commandsSent("Command_Lock").empty());
}
