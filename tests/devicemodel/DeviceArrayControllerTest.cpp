// The device list against a service played in this process, over the real ports: registration,
// drives appearing and disappearing, publication, broadcasts, selection and teardown.

#include "Controllers/DelegateDispatcherObject.h"
#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "Controllers/DeviceListModel.h"
#include "FakeDrive.h"
#include "InProcessService.h"
#include "Models/AlertsCapableDevice.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ClientRootOwner.h"
#include "platform/PreferenceDomain.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <map>
#include <optional>

namespace {

// A drive family that re-reads its lock state and user list (and does nothing else).
class LockingDevice : public Device, public EncryptionCapableDevice {
    Q_OBJECT
    Q_INTERFACES(EncryptionCapableDevice)
public:
    using Device::Device;
    void updateLockedState() override { ++lockUpdates; }
    void updateUserList() override { ++userUpdates; }
    // Not used by the device list.
    QList<User*> mUsers() const override { return {}; }
    void setMUsers(const QList<User*>&) override {}
    bool securityIsEnabled() const override { return false; }
    void setSecurityIsEnabled(bool) override {}
    bool isFormating() const override { return false; }
    void setIsFormating(bool) override {}
    QVariant encryptionString() const override { return {}; }
    QVariant lockedState() const override { return {}; }
    LockState lockState() const override { return LockState::None; }
    void setLockedState(LockState) override {}
    QString nextLockAction() const override { return {}; }
    void setNextLockAction(const QString&) override {}
    void addUser(User*) override {}
    void removeUser(User*) override {}
    void removeUserAtIndex(int) override {}
    void removeAllUsers() override {}
    User* getUserAtIndex(int) const override { return nullptr; }
    int countUsers() const override { return 0; }
    int countAdmins() const override { return 0; }
    // Counters instead of flags, so that a test can tell one update per broadcast from a repeated
    // one.
    int lockUpdates = 0;
    int userUpdates = 0;
};

// A drive family with alerts.
class AlertingDevice : public Device, public AlertsCapableDevice {
    Q_OBJECT
    Q_INTERFACES(AlertsCapableDevice)
public:
    using Device::Device;
    bool alertsEnabled() const override { return enabled; }
    // A full update adds 100 and a partial one adds 1, so a single number shows both kind and
    // count: 1 is one partial update, and 101 would be one of each.
    void updateAlerts(bool full) override { alertUpdates += full ? 100 : 1; }
    // Not used by the device list.
    void setAlertsEnabled(bool) override {}
    void updateEmails() override {}
    QStringList emails() const override { return {}; }
    void setEmailAtIndex(const QString&, int) override {}
    QString emailAtIndex(int) const override { return {}; }
    QString emailSubject() const override { return {}; }
    void setEmailSubject(const QString&) override {}
    void setNotificationToState(int, bool) override {}
    bool notificationState(int) const override { return false; }
    // On by default; testController() turns it off for "test.quiet".
    bool enabled = true;
    int alertUpdates = 0;
};

// The controllers of the test families ("test.locking", "test.alerts", "test.quiet"), and the
// default ones for the others.
std::unique_ptr<DeviceController> testController(const QString& type, const QString& id)
{
    // The controller is created under a known type name, and its device is then replaced by one of
    // the test families. For other types this controller is dropped and the default factory builds
    // the one returned.
    auto controller = std::make_unique<DeviceController>(QStringLiteral("kyroStandard"), id);
    if (type == QLatin1String("test.locking"))
        controller->setMDevice(std::make_unique<LockingDevice>(id, controller.get()));
    else if (type == QLatin1String("test.alerts") || type == QLatin1String("test.quiet"))
        controller->setMDevice(std::make_unique<AlertingDevice>(id, controller.get()));
    else
        return DeviceArrayController::defaultControllerFactory()(type, id);
    // The cast relies on the branch above, which has just given this type an AlertingDevice.
    if (type == QLatin1String("test.quiet"))
        static_cast<AlertingDevice*>(controller->mDevice())->enabled = false;
    return controller;
}

// An application's controller class: records when the list asks it to build and release the
// drive's panels.
class PanelBuildingController : public DeviceController {
public:
    using DeviceController::DeviceController;
    ~PanelBuildingController() override { events().append(QStringLiteral("destroyed")); }
    void createPanelsFromFeatures(const QStringList& features) override
    {
        // The availability is logged at the moment of building, so "available 0" in the log shows
        // that the panels were built before the drive became available.
        events().append(QStringLiteral("built %1 available %2").arg(features.join(QLatin1Char(','))).arg(isAvailable()));
    }
    void releasePanels() override { events().append(QStringLiteral("released")); }
    // What the controllers of this class were asked, in order.
    static QStringList& events()
    {
        // The log is static because it is read after the controllers that wrote to it are
        // destroyed. It therefore outlives a test too and has to be cleared before use.
        static QStringList log;
        return log;
    }
};

class DeviceArrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override { bringServiceUp(); }

    // The list goes first, while the service and the root it is registered with still exist, and
    // the root goes last. Resetting a member that a test has already emptied does nothing, so
    // tests may tear parts down themselves.
    void TearDown() override
    {
        list.reset();
        service.reset();
        root.reset();
    }

    // The service, announcing the drives of `present` when asked for them.
    void bringServiceUp()
    {
        // Creates a new service in place of an earlier one, so a test can reset the service and
        // later call this again to play its return.
        service.emplace();
        service->listen("Object_DeviceController", [this](const InProcessService::Received& request) {
            if (request.command == "Command_SendMePresentDevices") {
                // The list of drives is read when the request arrives, not when the responder is
                // installed. Drives added before the list starts are thus announced here, while
                // those added after the request need a broadcast of their own.
                for (const auto& [id, type] : present)
                    service->broadcast("Notification_DeviceAppeared", { QString::fromStdString(id), type });
            }
            return std::optional<QStringList>();
        });
    }

    // A drive that the service knows; with a fake it answers its first questions at once.
    void addDrive(const std::string& id, const QString& type, const std::optional<FakeDrive>& fake = FakeDrive())
    {
        drives[id] = fake.value_or(FakeDrive());
        // Without a fake the drive gets an empty responder: its questions are received and counted
        // but stay unanswered, so it never becomes available. The tests use this for their "slow"
        // drive.
        service->listen(id, fake ? fake->responder() : InProcessService::Responder());
        present.emplace_back(id, type);
    }

    DeviceArrayController& startList()
    {
        list = std::make_unique<DeviceArrayController>();
        // The factory and the connection must be in place before start(), so that the first drives
        // are built by testController() and their appearance is recorded.
        list->setControllerFactory(&testController);
        QObject::connect(list.get(), &DeviceArrayController::deviceAppeared,
                         [this](DeviceController* controller) { appeared.push_back(controller); });
        list->start();
        return *list;
    }

    bool waitForPublished(int count)
    {
        // The size must match exactly, so the same wait serves for a list that grows and for one
        // that shrinks.
        return waitUntil([&] { return list->availableDevices().size() == count; });
    }

    DeviceController* controllerOf(const std::string& id) const
    {
        // Searches all controllers, not just the published ones, so a drive that is not yet
        // available is found as well. The result is null until the drive's appearance has been
        // handled, so callers wait for that first.
        for (DeviceController* controller : list->mDeviceControllers()) {
            if (controller->deviceId() == QString::fromStdString(id))
                return controller;
        }
        return nullptr;
    }

    // The client root, owned by the fixture as the application owns it.
    std::optional<ClientRootOwner> root { std::in_place };
    // Declared after the root, and the list after this, so that destroying the members in reverse
    // order follows the same sequence as TearDown().
    std::optional<InProcessService> service;
    std::vector<std::pair<std::string, QString>> present;
    std::map<std::string, FakeDrive> drives;
    std::unique_ptr<DeviceArrayController> list;
    // The controllers announced by deviceAppeared, in order. They are not owned and may already be
    // destroyed, so use them for comparison only.
    std::vector<DeviceController*> appeared;
};

}  // namespace

TEST_F(DeviceArrayControllerTest, RegistersAndAsksForThePresentDrivesOnce)
{
    startList();
    ASSERT_TRUE(waitUntil([&] { return service->count("Object_DeviceController", "Command_SendMePresentDevices") == 1; }));
    EXPECT_TRUE(list->isDelegate());
    EXPECT_TRUE(list->findChildren<QTimer*>().isEmpty()) << "the registration timer is gone";
    const auto ask = service->receivedBy("Object_DeviceController", "Command_SendMePresentDevices")[0];
    EXPECT_TRUE(ask->arguments.isEmpty());
    // The reply address is the list's own receiver object, the same name the service holds as its
    // registered client.
    EXPECT_EQ(ask->message->getReplyTo(), "DeviceArrayDispatcherObject");
    ASSERT_EQ(service->root().clients().size(), 1u);
    EXPECT_EQ(service->root().clients()[0].mObjectName, "DeviceArrayDispatcherObject");

    // Two more attempts crossing each other: their answers ask for nothing more.
    list->fireTimer();
    // The second attempt is made without waiting for the first one's answer. After the round trip
    // there must still be one request for the drives and one registered client, not one per
    // attempt.
    list->fireTimer();
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(service->count("Object_DeviceController", "Command_SendMePresentDevices"), 1);
    EXPECT_EQ(service->root().clients().size(), 1u);
}

TEST_F(DeviceArrayControllerTest, SendsTheLanguageCodeAndTheAlertTextsAtStart)
{
    // A French session: the service is told the language, not the region.
    const ScopedEnvironment french({ { "LANGUAGE", std::nullopt }, { "LC_ALL", std::nullopt },
        { "LC_MESSAGES", "fr_FR.UTF-8" }, { "LANG", "fr_FR.UTF-8" } });
    // The variables must be set before this, as the language goes out at start. LANGUAGE and
    // LC_ALL are removed above because they would take precedence over LC_MESSAGES and LANG.
    startList();
    platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Any);
    // One key is waited for and the others are then read without waiting, so they have to be
    // stored by the time "Failing" is.
    ASSERT_TRUE(waitUntil([&] { return domain.valuePlist("Failing") != nullptr; }));
    EXPECT_EQ(platform::plistStringValue(domain.valuePlist("KZRLocale").get()), "fr");
    // Pairs of key and expected text. "Ok" is the one key whose text differs, being stored as
    // "Normal".
    const std::pair<const char*, const char*> texts[] = {
        { "%s notification", "%s notification" }, { "Overheating", "Overheating" }, { "Ok", "Normal" },
        { "Not used", "Not used" }, { "Synchronizing", "Synchronizing" }, { "Failing", "Failing" },
    };
    for (const auto& [key, text] : texts)
        EXPECT_EQ(platform::plistStringValue(domain.valuePlist(key).get()), text) << key;
}

TEST_F(DeviceArrayControllerTest, RetriesWhileTheServiceIsAbsent)
{
    service.reset();
    startList();
    // A guarded pointer becomes null when the timer is deleted, which lets the test check for that
    // later without touching a dead object.
    const QPointer<QTimer> registration = list->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(registration.isNull());
    QSignalSpy attempts(registration.get(), &QTimer::timeout);
    ASSERT_TRUE(waitUntil([&] { return attempts.count() >= 2; }));  // two attempts go nowhere
    EXPECT_FALSE(list->isDelegate());
    bringServiceUp();
    ASSERT_TRUE(waitUntil([&] { return service->count("Object_DeviceController", "Command_SendMePresentDevices") == 1; }));
    EXPECT_TRUE(registration.isNull()) << "no attempt follows the registration";
    // The wait above ends at the first request, so the round trip is needed to let a second one
    // show up before the count is read again.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(service->count("Object_DeviceController", "Command_SendMePresentDevices"), 1);
    EXPECT_EQ(service->root().clients().size(), 1u);
}

TEST_F(DeviceArrayControllerTest, DrivesArePublishedOnceEachWhenAvailable)
{
    addDrive("a", QStringLiteral("kyroStandard"));
    addDrive("b", QStringLiteral("Usb3Device"));
    addDrive("c", QStringLiteral("zintarFusion"));
    startList();
    QSignalSpy changed(list.get(), &DeviceArrayController::availableDevicesChanged);
    ASSERT_TRUE(waitForPublished(3));
    // Leaves time for a drive to be published twice by mistake; the counts below would then be too
    // high.
    EXPECT_TRUE(serviceRoundTrip());
    EXPECT_EQ(list->availableDevices().size(), 3);
    EXPECT_EQ(list->mDeviceControllers().size(), 3);
    ASSERT_EQ(appeared.size(), 3u);
    // Three drives give three change signals, one per drive and not one for the whole batch.
    EXPECT_EQ(changed.count(), 3);
    for (DeviceController* controller : list->availableDevices()) {
        EXPECT_EQ(std::count(appeared.begin(), appeared.end(), controller), 1);
        EXPECT_TRUE(controller->isAvailable());
        EXPECT_EQ(controller->mDeviceArrayController(), list.get());
    }
    EXPECT_EQ(list->allDevices()->rowCount(), 3);
    EXPECT_EQ(list->allDevices()->data(list->allDevices()->index(0)).toString(), QStringLiteral("Office"));
}

TEST_F(DeviceArrayControllerTest, ADriveGoneBeforeItIsAvailableIsNeverPublished)
{
    addDrive("slow", QStringLiteral("kyroStandard"), std::nullopt);
    startList();
    // The question's arrival proves that the controller and its device exist, so the next line can
    // follow the pointer from controllerOf().
    ASSERT_TRUE(waitUntil([&] { return service->count("slow", "Command_GetDeviceName") == 1; }));
    QPointer<Device> device = controllerOf("slow")->mDevice();
    service->broadcast("Notification_DeviceDisappeared", { QStringLiteral("slow") });
    ASSERT_TRUE(waitUntil([&] { return list->mDeviceControllers().isEmpty(); }));
    EXPECT_TRUE(device.isNull());
    EXPECT_TRUE(appeared.empty());
    EXPECT_TRUE(list->availableDevices().isEmpty());
    // A drive's object in the client root is named after its id with "_client" added. It must go
    // with the drive, or messages could still be delivered to it.
    EXPECT_EQ(DispatcherRoot::getInstance()->findObject("slow_client"), nullptr);
}

TEST_F(DeviceArrayControllerTest, ADisappearingDriveLeavesTheList)
{
    addDrive("a", QStringLiteral("kyroStandard"));
    addDrive("b", QStringLiteral("kyroStandard"));
    startList();
    ASSERT_TRUE(waitForPublished(2));
    DeviceController* b = controllerOf("b");
    // The drive is selected before it goes away, so that the empty selection checked below is a
    // result of its removal.
    list->selectDevice(b);
    // Taken before the broadcast, since the controller pointer b must not be followed once the
    // drive has left the list.
    QPointer<Device> device = b->mDevice();
    QSignalSpy changed(list.get(), &DeviceArrayController::availableDevicesChanged);
    service->broadcast("Notification_DeviceDisappeared", { QStringLiteral("b") });
    ASSERT_TRUE(waitForPublished(1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(device.isNull());
    EXPECT_EQ(list->mDeviceControllers().size(), 1);
    EXPECT_EQ(list->availableDevices()[0]->deviceId(), QStringLiteral("a"));
    EXPECT_TRUE(list->selectedObjects().isEmpty());

    // An id that is not in the list changes nothing but is still announced.
    list->deviceDisappeared(QStringLiteral("zz"));
    // The count goes from 1 to 2 although the list keeps its one drive, so a listener can't take
    // the signal as proof of a change.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(list->availableDevices().size(), 1);
}

TEST_F(DeviceArrayControllerTest, TheApplicationsControllerClassBuildsThePanelsBeforePublicationAndReleasesThem)
{
    PanelBuildingController::events().clear();
    addDrive("a", QStringLiteral("kyroStandard"));
    // The list is built by hand here because startList() would install testController() in place
    // of the factory under test.
    list = std::make_unique<DeviceArrayController>();
    list->setControllerFactory(DeviceArrayController::controllerFactoryOf<PanelBuildingController>());
    list->start();
    ASSERT_TRUE(waitForPublished(1));
    EXPECT_NE(dynamic_cast<PanelBuildingController*>(controllerOf("a")), nullptr);
    service->broadcast("Notification_DeviceDisappeared", { QStringLiteral("a") });
    ASSERT_TRUE(waitUntil([&] { return list->mDeviceControllers().isEmpty(); }));
    // The expected text is put together just as createPanelsFromFeatures() does it, from the
    // features a default FakeDrive reports.
    const QString built = QStringLiteral("built %1 available 0").arg(FakeDrive().features.join(QLatin1Char(',')));
    EXPECT_EQ(PanelBuildingController::events(), (QStringList { built, QStringLiteral("released"), QStringLiteral("destroyed") }));
}

TEST_F(DeviceArrayControllerTest, AnUnknownTypeIsKeptButNeverPublished)
{
    addDrive("odd", QStringLiteral("floppyDrive"));
    addDrive("a", QStringLiteral("kyroStandard"));
    startList();
    ASSERT_TRUE(waitForPublished(1));
    // The unknown drive has a controller but is not published, so the two lists differ in size:
    // two controllers, one available drive.
    EXPECT_EQ(list->mDeviceControllers().size(), 2);
    list->deviceDisappeared(QStringLiteral("odd"));
    // A disappearance does not remove it either; its controller stays in the list.
    EXPECT_EQ(list->mDeviceControllers().size(), 2);
}

TEST_F(DeviceArrayControllerTest, ARenameByAnotherClientReachesEveryAvailableDrive)
{
    addDrive("a", QStringLiteral("kyroStandard"));
    addDrive("b", QStringLiteral("Usb3DeviceWithButton"));
    addDrive("c", QStringLiteral("Usb3ComboDevice"));
    addDrive("slow", QStringLiteral("kyroStandard"), std::nullopt);
    startList();
    ASSERT_TRUE(waitForPublished(3));
    // Makes sure the slow drive's first question has been counted, so that a count of 1 at the end
    // means the broadcast added nothing.
    ASSERT_TRUE(waitUntil([&] { return service->count("slow", "Command_GetDeviceName") == 1; }));
    FakeDrive renamed;
    renamed.name = QStringLiteral("Archive");
    // From here on "c" answers with the new name. The broadcast carries no drive id, so the list
    // has to ask its available drives again to find out which one was renamed.
    service->listen("c", renamed.responder());
    service->broadcast("Notification_DeviceNameChanged");
    ASSERT_TRUE(waitUntil([&] { return controllerOf("c")->mDevice()->name() == QStringLiteral("Archive"); }));
    EXPECT_TRUE(serviceRoundTrip());
    // Two questions per drive: one when it appeared and one after the broadcast.
    for (const char* id : { "a", "b", "c" })
        EXPECT_EQ(service->count(id, "Command_GetDeviceName"), 2) << id;
    EXPECT_EQ(service->count("slow", "Command_GetDeviceName"), 1) << "a drive not yet available is not asked";
    EXPECT_EQ(controllerOf("a")->mDevice()->name(), QStringLiteral("Office"));
}

TEST_F(DeviceArrayControllerTest, LockAndUserBroadcastsReachOnlyDrivesThatTakeThem)
{
    addDrive("plain", QStringLiteral("kyroStandard"));
    addDrive("locking", QStringLiteral("test.locking"));
    startList();
    ASSERT_TRUE(waitForPublished(2));
    auto* locking = qobject_cast<LockingDevice*>(controllerOf("locking")->mDevice());
    ASSERT_NE(locking, nullptr);
    service->broadcast("Notification_LockStatusChanged");
    service->broadcast("Notification_UserListChanged");
    // Waits for the effect of the second broadcast, by which time the first one, for the lock
    // state, should have been handled too.
    ASSERT_TRUE(waitUntil([&] { return locking->userUpdates == 1; }));
    EXPECT_EQ(locking->lockUpdates, 1);
}

TEST_F(DeviceArrayControllerTest, AlertBroadcastReachesOnlyDrivesWithAlertsOn)
{
    addDrive("plain", QStringLiteral("kyroStandard"));
    addDrive("on", QStringLiteral("test.alerts"));
    addDrive("off", QStringLiteral("test.quiet"));
    startList();
    ASSERT_TRUE(waitForPublished(3));
    service->broadcast("Notification_SendAlert");
    auto* on = qobject_cast<AlertingDevice*>(controllerOf("on")->mDevice());
    auto* off = qobject_cast<AlertingDevice*>(controllerOf("off")->mDevice());
    // The wait accepts any update, and the next check then narrows it to exactly 1, meaning a
    // single partial update and not a full one, which would give 100.
    ASSERT_TRUE(waitUntil([&] { return on->alertUpdates > 0; }));
    EXPECT_EQ(on->alertUpdates, 1);
    EXPECT_EQ(off->alertUpdates, 0);
}

TEST_F(DeviceArrayControllerTest, Selection)
{
    FakeDrive first, second;
    // The first info element is the serial. Drives "a" and "c" share S1 and "b" has S2, which sets
    // up both a unique and a double match.
    first.info[0] = QStringLiteral("S1");
    second.info[0] = QStringLiteral("S2");
    addDrive("a", QStringLiteral("kyroStandard"), first);
    startList();
    ASSERT_TRUE(waitForPublished(1));
    // The list has already asked for the present drives, so this one needs its own broadcast.
    // Waiting after each drive fixes the published order as a, b, c, on which the indexes below
    // depend.
    addDrive("b", QStringLiteral("kyroStandard"), second);
    service->broadcast("Notification_DeviceAppeared", { QStringLiteral("b"), QStringLiteral("kyroStandard") });
    ASSERT_TRUE(waitForPublished(2));
    addDrive("c", QStringLiteral("kyroStandard"), first);
    service->broadcast("Notification_DeviceAppeared", { QStringLiteral("c"), QStringLiteral("kyroStandard") });
    addDrive("slow", QStringLiteral("kyroStandard"), std::nullopt);
    service->broadcast("Notification_DeviceAppeared", { QStringLiteral("slow"), QStringLiteral("kyroStandard") });
    ASSERT_TRUE(waitForPublished(3));
    ASSERT_TRUE(waitUntil([&] { return controllerOf("slow") != nullptr; }));
    const QList<DeviceController*> published = list->availableDevices();
    QSignalSpy changed(list.get(), &DeviceArrayController::selectedObjectsChanged);

    list->selectDeviceAtIndex(1);
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { published[1] });
    // An index past the end leaves the selection as it was.
    list->selectDeviceAtIndex(7);
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { published[1] });
    list->selectDevice(published[2]);
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { published[2] });
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    list->selectDeviceWithSerial(QStringLiteral("S2"));
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { controllerOf("b") });
    list->selectDeviceWithSerial(QStringLiteral("S1"));
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { controllerOf("c") }) << "the last match wins";
    // A serial without a match also keeps the current selection, unlike the unpublished drive
    // below, which clears it.
    list->selectDeviceWithSerial(QStringLiteral("S9"));
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { controllerOf("c") });
    list->selectDevice(controllerOf("slow"));
    EXPECT_TRUE(list->selectedObjects().isEmpty());
    // Five of the seven calls change something: index 1, the drive c, S2, S1 and the clearing by
    // the slow drive. Index 7 and S9 send no signal.
    EXPECT_EQ(changed.count(), 5);

    // A view's own selection is heard too.
    list->selectionModel()->select(list->allDevices()->index(0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(changed.count(), 6);
    EXPECT_EQ(list->selectedObjects(), QList<DeviceController*> { published[0] });
}

TEST_F(DeviceArrayControllerTest, TheListModelFollowsNameChanges)
{
    addDrive("a", QStringLiteral("kyroStandard"));
    startList();
    ASSERT_TRUE(waitForPublished(1));
    QSignalSpy dataChanged(list->allDevices(), &QAbstractItemModel::dataChanged);
    // The name is set on the device itself, without the service, and must reach the model as one
    // dataChanged for the row.
    list->availableDevices()[0]->mDevice()->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(dataChanged.count(), 1);
    EXPECT_EQ(list->allDevices()->data(list->allDevices()->index(0)).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(qvariant_cast<QObject*>(list->allDevices()->data(list->allDevices()->index(0), DeviceListModel::ControllerRole)),
              list->availableDevices()[0]);
}

TEST_F(DeviceArrayControllerTest, NotificationsWithMissingArgumentsAreIgnoredAndUnknownOnesAnswered)
{
    startList();
    ASSERT_TRUE(waitUntil([&] { return list->isDelegate(); }));
    // An appearance needs an id and a type, and a disappearance needs an id; each of these
    // messages is one argument short.
    service->broadcast("Notification_DeviceAppeared", { QStringLiteral("x") });
    service->broadcast("Notification_DeviceDisappeared");
    // The made-up message names "probe" as its reply address, so an object of that name has to
    // listen for the error, which reports the receiver and the command it did not know.
    service->listen("probe");
    DispatcherMessage bogus("Notification_Bogus", {}, "DeviceArrayDispatcherObject",
                            DispatcherRoot::getInstance()->getName(), "probe", DispatcherRoot::kServiceRootName);
    service->root().sendMessage(bogus);
    ASSERT_TRUE(waitUntil([&] { return service->count("probe", "Error_WrongParams") == 1; }));
    EXPECT_EQ(service->receivedBy("probe", "Error_WrongParams")[0]->arguments,
              (QStringList { QStringLiteral("DeviceArrayDispatcherObject"), QStringLiteral("Notification_Bogus") }));
    EXPECT_TRUE(list->mDeviceControllers().isEmpty());
}

TEST_F(DeviceArrayControllerTest, TeardownDeregistersAndLeavesNothingInTheRoot)
{
    addDrive("a", QStringLiteral("kyroStandard"));
    addDrive("slow", QStringLiteral("kyroStandard"), std::nullopt);
    startList();
    ASSERT_TRUE(waitForPublished(1));
    ASSERT_TRUE(waitUntil([&] { return controllerOf("slow") != nullptr; }));
    ASSERT_EQ(service->root().clients().size(), 1u);
    // The path is worked out while the root still exists, because its name is needed and the root
    // is gone by the last check.
    const std::string clientSocket = DispatcherPort::socketPath(DispatcherRoot::getInstance()->getName());
    ASSERT_TRUE(std::filesystem::exists(clientSocket));
    QPointer<Device> a = controllerOf("a")->mDevice();
    QPointer<Device> slow = controllerOf("slow")->mDevice();

    list.reset();
    EXPECT_TRUE(a.isNull());
    // The drive that never became available has to be released as well, not just the published
    // one.
    EXPECT_TRUE(slow.isNull());
    EXPECT_EQ(root->root().findObject("DeviceArrayDispatcherObject"), nullptr);
    EXPECT_EQ(root->root().findObject("a_client"), nullptr);
    EXPECT_EQ(root->root().findObject("slow_client"), nullptr);
    // The deregistration has to travel to the service first, so this is waited for, while the
    // local effects above are checked at once.
    ASSERT_TRUE(waitUntil([&] { return service->root().clients().empty(); })) << "the receiver deregistered";
    EXPECT_TRUE(std::filesystem::exists(clientSocket)) << "the root is its owner's to destroy";
    // The socket file goes with the root and not with the list. TearDown() later finds the root
    // already empty and does nothing for it.
    root.reset();
    EXPECT_FALSE(std::filesystem::exists(clientSocket));
}

#include "DeviceArrayControllerTest.moc"
