/*
 * Runs the device service as a separate process with invented drives and builds the status item's
 * controllers in the test process against it. A test calls startService and then startStatusItem,
 * waits until the drives are published and their lock states read, and then acts through app, the
 * windows or the service's control commands. Results arrive through the event loop, so the waits
 * keep it running while they poll. What was really sent is read from the service's log, not from
 * the controllers' own state.
 */
#include "StatusItemFixture.h"

#include "Controllers/DeviceController.h"
#include "Controllers/StatusItem/EncryptedDriveFacts.h"
#include "Controllers/StatusItem/StatusIconBlinker.h"
#include "Models/Device.h"
#include "Models/EncryptionCapableDevice.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "platform/AppleEvents.h"
#include "platform/qt/AppleEventReceiver.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <sstream>

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return testing_support::waitFor(condition, std::chrono::milliseconds(timeoutMs));
}

bool appleEventRoundTrip(AppleEventReceiver& receiver, const std::string& bundleIdentifier)
{
    const platform::AppleEvent marker { "ZTst", "mark", {} };
    bool arrived = false;
    // Listening starts before the marker is sent, so the marker cannot be missed. Once arrived is
    // true, later events do not clear it.
    const QMetaObject::Connection watching = QObject::connect(&receiver, &AppleEventReceiver::eventReceived,
        [&](const platform::AppleEvent& event) { arrived = arrived || event == marker; });
    const bool done = platform::sendAppleEvent(bundleIdentifier, marker) && waitUntil([&] { return arrived; });
    // The lambda refers to locals of this function, so the connection must be cut before
    // returning, also when sending failed or the wait ran out.
    QObject::disconnect(watching);
    return done;
}

namespace {

void describeInto(const QMenu* menu, const QString& prefix, QStringList& lines)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << prefix + QStringLiteral("---");
            continue;
        }
        lines << prefix + (action->isEnabled() ? QString() : QStringLiteral("(off) ")) + action->text();
        // The prefix grows with each level: a disabled item B in the submenu of A gives "A / (off)
        // B". The mark of a disabled parent is not carried into its children's prefix.
        if (action->menu())
            describeInto(action->menu(), prefix + action->text() + QStringLiteral(" / "), lines);
    }
}

}  // namespace

QStringList describeMenu(const QMenu* menu)
{
    QStringList lines;
    describeInto(menu, QString(), lines);
    return lines;
}

void StatusItemFixture::TearDown()
{
    // The reverse of the building order: app was given statusItem and list as plain pointers, and
    // statusItem was given list and windows. The client root goes before the service; left to the
    // members' own destruction, the service would go first.
    app.reset();
    statusItem.reset();
    windows.reset();
    list.reset();
    root.reset();
    service.reset();
}

void StatusItemFixture::startService(const std::vector<service::DriveRecord>& drives)
{
    service.emplace(ServiceProcess::writeScenario(drives));
    // A fatal assertion leaves just this helper; the calling test runs on, with the failure
    // recorded.
    ASSERT_TRUE(service->start()) << service->log();
}

void StatusItemFixture::startStatusItem()
{
    list = std::make_unique<DeviceArrayController>();
    windows = std::make_unique<AuthentificationController>();
    windows->setUnlockTimeout(std::chrono::seconds(5));
    windows->setLockTimeout(std::chrono::seconds(5));
    windows->setCountdownInterval(std::chrono::milliseconds(20));
    statusItem = std::make_unique<StatusItemController>(list.get(), windows.get());
    statusItem->setFolderOpener([this](const QString& path) { openedFolders << path; });
    statusItem->setQuitAction([this] { ++quitCalls; });
    statusItem->setManagerQuitter([this] { ++managerQuitCalls; });
    statusItem->blinker()->setInterval(std::chrono::milliseconds(5));
    app = std::make_unique<StatusItemAppController>(statusItem.get(), list.get());
    statusItem->awake();
    // The list starts last of the controllers, so app and statusItem are in place when the first
    // drives are published.
    list->start();
    app->applicationDidFinishLaunching(nullptr, nullptr);
}

bool StatusItemFixture::waitForPublished(int count)
{
    return waitUntil([&] { return list->availableDevices().size() == count; });
}

EncryptionCapableDevice* StatusItemFixture::waitForEncryption(const std::string& deviceId)
{
    EncryptionCapableDevice* encryption = nullptr;
    waitUntil([&] {
        // Looked up anew on each poll, because the drive may not be in the list yet or may have
        // been replaced since.
        Device* drive = device(deviceId);
        encryption = drive ? encryptionOf(drive) : nullptr;
        return encryption && lockStateRead(*encryption);
    });
    return encryption;
}

service::DriveRecord StatusItemFixture::encryptedDrive(const std::string& deviceId, int disk, bool locked)
{
    service::DriveRecord drive = service::makeDrive(service::DriveFamily::Encrypted, deviceId, disk);
    drive.name = "Vault " + deviceId;
    drive.volumes = { "Vault " + deviceId };
    // The first value is the user's id, by which a test can remove bob as user 2.
    drive.users = { { 1, "alice", "Alice-Pass-1", true }, { 2, "bob", "Bob-Pass-2", false } };
    drive.locked = locked;
    return drive;
}

service::DriveRecord StatusItemFixture::plainDrive(const std::string& deviceId, int disk,
                                                   const std::vector<std::string>& volumes)
{
    service::DriveRecord drive = service::makeDrive(service::DriveFamily::Standard, deviceId, disk);
    drive.name = "Drive " + deviceId;
    drive.volumes = volumes;
    return drive;
}

Device* StatusItemFixture::device(const std::string& deviceId) const
{
    for (DeviceController* controller : list->availableDevices()) {
        if (controller->mDevice() && controller->deviceId() == QString::fromStdString(deviceId))
            return controller->mDevice();
    }
    return nullptr;
}

std::vector<std::string> StatusItemFixture::commandsSent(const std::string& command) const
{
    std::vector<std::string> ids;
    std::istringstream lines(service->log());
    const std::string marker = ": " + command + " [";
    for (std::string line; std::getline(lines, line);) {
        const auto drive = line.find("drive ");
        const auto at = line.find(marker);
        // The id lies between "drive " (six characters) and the marker. In "drive e1: Command_Lock
        // [" these are found at 0 and 8, giving substr(6, 2), "e1". A marker before the id's start
        // is skipped, as the length would wrap around.
        if (drive == std::string::npos || at == std::string::npos || at < drive + 6)
            continue;
        ids.push_back(line.substr(drive + 6, at - drive - 6));
    }
    return ids;
}

bool StatusItemFixture::volumesMounted(const std::string& deviceId) const
{
    const Device* drive = device(deviceId);
    // Also false when the drive is not in the list, so false alone does not show that a listed
    // drive's volumes are off.
    return drive && !ZVMountPointsFromBSDName(drive->BSDName().toStdString()).empty();
}
