// The device list against the device service stand-in, a separate process, over the real ports.

#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "InProcessService.h"
#include "Models/Device.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "service/DriveRecord.h"
#include "service/ScenarioFile.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TraceLog.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace {

// Runs a real device list against a separate service process and checks which drives it publishes,
// when, and how often. startService writes the drives to a scenario and starts the process;
// startList counts each deviceAppeared signal in published and records in observed how each
// controller became available. The tests then attach, detach, rename or disturb drives through the
// service's control commands and wait for the list to follow. The list works through the client
// root, so the root must exist before the list and outlive it.
struct Observed {
    // Counts only changes from false to true, so 1 means the drive became available once and did
    // not drop out and return.
    int becameAvailable = 0;
    // Counts each isAvailableChanged signal, including those where the value stayed the same.
    int availabilityCalls = 0;
    // Taken at the moment of the change to available, so a flag that is set later cannot hide an
    // announcement that came too early.
    bool allFlagsWhenAvailable = false;
};

class DeviceListServiceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The list goes first: its controllers use the root, and their handlers hold references
        // into observed. The service goes last, so it still runs while the clients shut down. Left
        // to the destructor, the order would be list, service, root.
        list.reset();
        root.reset();
        service.reset();
    }

    void startService(const std::vector<service::DriveRecord>& drives)
    {
        service.emplace(ServiceProcess::writeScenario(drives));
        // The service's own log becomes the failure message, which tells why the process did not
        // start.
        ASSERT_TRUE(service->start()) << service->log();
    }

    void startList()
    {
        list = std::make_unique<DeviceArrayController>();
        // Connected before start(), so that no announcement is missed.
        QObject::connect(list.get(), &DeviceArrayController::deviceAppeared,
                         [this](DeviceController* controller) { ++published[controller->deviceId().toStdString()]; });
        list->start();
        // Every controller, from its creation: how it became available.
        QTimer* watch = new QTimer(list.get());
        QObject::connect(watch, &QTimer::timeout, [this] { watchNewControllers(); });
        // An interval of 0 fires on each turn of the event loop, so a new controller is picked up
        // soon after its creation, normally before its replies are in.
        watch->start(0);
    }

    // Connects to each controller it has not met before. It runs again and again, so watched keeps
    // a controller from being connected twice and its calls from being counted double.
    void watchNewControllers()
    {
        for (DeviceController* controller : list->mDeviceControllers()) {
            if (watched.count(controller))
                continue;
            watched.insert(controller);
            // References to elements of a std::map stay valid when others are inserted, so the
            // handler below can keep this one. The record belongs to the id, not to the
            // controller.
            Observed& seen = observed[controller->deviceId().toStdString()];
            QObject::connect(controller, &DeviceController::isAvailableChanged, [controller, &seen](bool oldValue, bool newValue) {
                ++seen.availabilityCalls;
                if (!oldValue && newValue) {
                    ++seen.becameAvailable;
                    // Read inside the handler, so the flags are those at the moment of the change
                    // and not those at the end of the test.
                    const Device* d = controller->mDevice();
                    seen.allFlagsWhenAvailable = d->isAvailableName() && d->isAvailableFeatures()
                        && d->isAvailableEvents() && d->isAvailableInfo() && d->isAvailableDiskNumber();
                }
            });
        }
    }

    bool waitForPublished(int count)
    {
        // The size has to equal count; more drives than expected do not satisfy it either.
        return waitUntil([&] { return list->availableDevices().size() == count; }, 20000);
    }

    // Searches all controllers, including those whose drive is not available yet, and returns null
    // when none has the id. Callers that dereference the result must first know that the drive is
    // there.
    DeviceController* controllerOf(const std::string& id) const
    {
        for (DeviceController* controller : list->mDeviceControllers()) {
            if (controller->mDevice() && controller->deviceId() == QString::fromStdString(id))
                return controller;
        }
        return nullptr;
    }

    // The client root, owned by the fixture as the application owns it.
    std::optional<ClientRootOwner> root { std::in_place };
    std::optional<ServiceProcess> service;
    std::unique_ptr<DeviceArrayController> list;
    // Number of deviceAppeared signals per device id. Reading with [] adds an entry of 0, so the
    // check that a drive is absent uses count() instead.
    std::map<std::string, int> published;
    std::map<std::string, Observed> observed;
    // The controllers that already have a handler.
    std::set<DeviceController*> watched;
};

// The order matters: the first test creates its drives from this table and later compares drive i
// with the class name in row i.
const std::pair<service::DriveFamily, const char*> kFamilies[] = {
    { service::DriveFamily::Standard, "Kyrostandard" },
    { service::DriveFamily::Encrypted, "Kyroentreprise" },
    { service::DriveFamily::Fusion, "ZintarFusion" },
    { service::DriveFamily::Usb3WithButton, "USB3WithButton" },
    { service::DriveFamily::Usb3, "USB3standard" },
    { service::DriveFamily::Usb3Combo, "USB3combo" },
    { service::DriveFamily::Usb3ComboButton, "USB3comboButton" },
    { service::DriveFamily::Enterprise, "USB3Entreprise" },
};

}  // namespace

TEST_F(DeviceListServiceTest, EachDriveIsPublishedOnceAfterItsLastFlaggedReplyWithItsFamilyClass)
{
    std::vector<service::DriveRecord> drives;
    // The disk number also makes the id: the eight families become d2 to d9.
    int disk = 2;
    for (const auto& [family, className] : kFamilies) {
        (void)className;
        drives.push_back(service::makeDrive(family, "d" + std::to_string(disk), disk));
        ++disk;
    }
    // Half the drives are present at start, the others are plugged in one by one while the list
    // runs.
    const size_t present = drives.size() / 2;
    // Four of the eight drives, d2 to d5, are known to the service before the list registers.
    startService(std::vector<service::DriveRecord>(drives.begin(), drives.begin() + present));
    startList();
    ASSERT_TRUE(waitForPublished(int(present)));
    for (size_t i = present; i < drives.size(); ++i) {
        // The service answers "1" when it accepts a control command. The attached drive is
        // described in the same XML form that the scenario uses.
        ASSERT_EQ(service->control("Control_AttachDrive", { service::ScenarioFile::driveToXml(drives[i]) })[0], "1");
        // Waiting for each drive keeps the arrivals apart: after d6 is attached, five drives must
        // be published before d7 follows.
        ASSERT_TRUE(waitForPublished(int(i + 1)));
    }
    // Lets late messages arrive before the counts are read, so a second announcement would be
    // noticed.
    EXPECT_TRUE(serviceRoundTrip());
    // Together with the published count this shows that no extra controller is left over in the
    // list.
    EXPECT_EQ(list->mDeviceControllers().size(), qsizetype(drives.size()));
    for (size_t i = 0; i < drives.size(); ++i) {
        const service::DriveRecord& drive = drives[i];
        SCOPED_TRACE(drive.deviceId);
        DeviceController* controller = controllerOf(drive.deviceId);
        ASSERT_NE(controller, nullptr);
        EXPECT_STREQ(controller->mDevice()->metaObject()->className(), kFamilies[i].second);
        EXPECT_EQ(published[drive.deviceId], 1);
        EXPECT_EQ(observed[drive.deviceId].becameAvailable, 1);
        // The drive must not be announced before its name, features, events, information and disk
        // number have all been read.
        EXPECT_TRUE(observed[drive.deviceId].allFlagsWhenAvailable);
        EXPECT_EQ(controller->mDevice()->name().toStdString(), drive.name);
        EXPECT_EQ(controller->mDevice()->serial().toStdString(), drive.serial);
        EXPECT_EQ(controller->mDevice()->BSDName().toStdString(), drive.diskId());
        EXPECT_EQ(controller->mDevice()->mEvents().size(), qsizetype(drive.events.size()));
        EXPECT_EQ(controller->isButtonEnabled(), drive.buttonEnabled);
    }
}

TEST_F(DeviceListServiceTest, ADriveGoneBeforeItIsAvailableIsNeverPublished)
{
    startService({ service::makeDrive(service::DriveFamily::Standard, "fast", 2),
                   service::makeDrive(service::DriveFamily::Standard, "slow", 3) });
    // Keeps the reply to slow's information request from arriving, so that drive gets as far as
    // its events and stops short of being available.
    ASSERT_EQ(service->control("Control_InjectFault", { "slow", "drop", "Command_GetDeviceInfo", "1", "0" })[0], "1");
    startList();
    ASSERT_TRUE(waitForPublished(1));
    // Ensures that the list has created slow's controller and is in the middle of its
    // initialisation. Detaching it earlier could test a drive the list had not yet heard of.
    ASSERT_TRUE(waitUntil([&] { return controllerOf("slow") && controllerOf("slow")->mDevice()->isAvailableEvents(); }));
    ASSERT_EQ(service->control("Control_DetachDrive", { "slow" })[0], "1");
    // The controller must leave the list although it was never published.
    ASSERT_TRUE(waitUntil([&] { return list->mDeviceControllers().size() == 1; }));
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(published.count("slow"), 0u);
    EXPECT_EQ(list->availableDevices().size(), 1);
    EXPECT_EQ(list->availableDevices()[0]->deviceId(), QStringLiteral("fast"));
}

TEST_F(DeviceListServiceTest, ARenameByAnotherClientReachesEveryAvailableDrive)
{
    startService({ service::makeDrive(service::DriveFamily::Standard, "a", 2),
                   service::makeDrive(service::DriveFamily::Usb3Combo, "b", 3),
                   service::makeDrive(service::DriveFamily::Encrypted, "c", 4) });
    startList();
    ASSERT_TRUE(waitForPublished(3));
    // Lets replies that are still under way arrive, so that they are not counted as an effect of
    // the rename.
    EXPECT_TRUE(serviceRoundTrip());
    // The number of calls before the rename is not fixed, so the test compares against this
    // snapshot and not against a constant.
    std::map<std::string, int> callsBefore;
    for (const char* id : { "a", "b", "c" })
        callsBefore[id] = observed[id].availabilityCalls;
    const QString oldName = controllerOf("a")->mDevice()->name();

    // Changes the name on the service's side, not through this list, as another client would.
    ASSERT_EQ(service->control("Control_SetValue", { "b", "Name", "Renamed" })[0], "1");
    ASSERT_TRUE(waitUntil([&] { return controllerOf("b")->mDevice()->name() == QStringLiteral("Renamed"); }));
    // Every available drive re-read its name: each name reply re-evaluates availability (a drive
    // still in its first initialisation also asks for its disk number again).
    ASSERT_TRUE(waitUntil([&] {
        for (const char* id : { "a", "b", "c" })
            if (observed[id].availabilityCalls <= callsBefore[id])
                return false;
        return true;
    }));
    // Reading the name again must not give a drive the name of the one that was renamed.
    EXPECT_EQ(controllerOf("a")->mDevice()->name(), oldName);
    EXPECT_EQ(published["b"], 1);
}

// What the service tells a list at its start is the service's doing, and a start at rest comes near
// none of its budgets: with 12 drives of every family, tracing on, every line the start and a
// rename after it write is written as the program words it, and nothing is held back.
TEST_F(DeviceListServiceTest, AStartAtRestWritesEveryLineOfItsTrace)
{
    std::vector<service::DriveRecord> drives;
    // With eight families, index % 8 makes d0 to d7 one of each, and d8 to d11 repeat the first
    // four. The disk numbers run from 2 to 13.
    for (int index = 0; index < 12; ++index)
        drives.push_back(service::makeDrive(kFamilies[index % std::size(kFamilies)].first, "d" + std::to_string(index), 2 + index));
    startService(drives);
    // Must exist before the list starts, or the first lines of the start would be missing from the
    // log.
    TraceLog log("DeviceListStart");
    startList();
    ASSERT_TRUE(waitForPublished(12));
    ASSERT_EQ(service->control("Control_SetValue", { "d0", "Name", "Renamed" })[0], "1");
    ASSERT_TRUE(waitUntil([&] { return controllerOf("d0")->mDevice()->name() == QStringLiteral("Renamed"); }));
    EXPECT_TRUE(serviceRoundTrip());
    // The loop below looks for each drive's current name, so the expected record has to follow the
    // rename.
    drives[0].name = "Renamed";

    const std::string text = log.text();
    // A line that says something was suppressed would mean that part of the trace was held back.
    EXPECT_EQ(log.linesWith("suppressed"), 0) << text;
    EXPECT_EQ(log.linesWith("(caused by"), 0) << "the program's own words\n" << text;
    // At least one line and not exactly one, because the rename makes the drives read their names
    // again.
    for (const service::DriveRecord& drive : drives)
        EXPECT_GE(log.linesWith("] Service result Name:\t " + drive.name), 1) << drive.deviceId << "\n" << text;
    // One features reply for each of the twelve drives is the minimum.
    EXPECT_GE(log.linesWith("] Service result Features:\t "), 12) << text;
}

TEST_F(DeviceListServiceTest, RegistrationWaitsForTheServiceAndAsksForTheDrivesOnce)
{
    // No service runs yet, so the registration has nobody to answer it.
    startList();
    // By now the list has two timers as direct children: its own for the registration and the
    // watch timer from startList. The test needs the first. The null check further down confirms
    // it, since the watch timer lives as long as the list.
    const QPointer<QTimer> registration = list->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(registration.isNull());
    QSignalSpy attempts(registration.get(), &QTimer::timeout);
    ASSERT_TRUE(waitUntil([&] { return attempts.count() >= 2; }));  // two attempts go nowhere
    EXPECT_FALSE(list->isDelegate());
    // The service appears only after failed attempts; the list has to find it without being
    // started again.
    startService({ service::makeDrive(service::DriveFamily::Standard, "a", 2),
                   service::makeDrive(service::DriveFamily::Usb3, "b", 3) });
    ASSERT_TRUE(waitForPublished(2));
    // The QPointer is null because the list has deleted its timer, not merely stopped it.
    EXPECT_TRUE(registration.isNull()) << "no attempt follows the registration";
    EXPECT_TRUE(serviceRoundTrip());
    // A second request for the present drives would have announced each drive again.
    EXPECT_EQ(list->mDeviceControllers().size(), 2);
    EXPECT_EQ(published["a"], 1);
    EXPECT_EQ(published["b"], 1);

    // The path is made from the root's name, so it has to be fetched while the root still exists.
    const std::string clientSocket = DispatcherPort::socketPath(DispatcherRoot::getInstance()->getName());
    QPointer<Device> device = controllerOf("a")->mDevice();
    // The same order as in TearDown: the list before the root it uses.
    list.reset();
    root.reset();
    EXPECT_TRUE(device.isNull());
    // The root's socket file must be gone with it, or it would remain on disk after the client has
    // left.
    EXPECT_FALSE(std::filesystem::exists(clientSocket));

    // A new root and list in the same process register afresh and find the drives again.
    published.clear();
    // The root comes first again, since the new list registers through it.
    root.emplace();
    startList();
    // The service kept running all the while, so it must accept a second registration and report
    // its drives again.
    ASSERT_TRUE(waitForPublished(2));
}
