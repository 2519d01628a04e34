/*
 * Owns the simulated drives and carries each client command from its dispatcher object to the
 * drive and back. performDriveCommand() takes any waiting fault and either delays the command or
 * hands it to carryOut(), which obtains the outcome, logs it, replies and then broadcasts. start()
 * must succeed before messages, broadcasts or attachDrive() can work, since all of them go through
 * mRoot. There is no locking, so calls belong on the event loop's thread.
 */
#include "DeviceService.h"

#include "DeviceControllerObject.h"
#include "DriveCommandTable.h"
#include "DriveObject.h"
#include "DriveVolumes.h"
#include "ScenarioFile.h"
#include "ServiceNames.h"
#include "TestControlObject.h"
#include "dispatcher/DispatcherMessage.h"

#include "platform/MountTable.h"
#include "platform/SystemLog.h"

#include <QTimer>

#include <unistd.h>

#include <algorithm>

namespace service {

// Members are destroyed in reverse order, so the dispatcher object goes before the drive it stands
// for.
struct DeviceService::DriveEntry {
    std::unique_ptr<SimulatedDrive> drive;
    std::unique_ptr<DriveObject> object;
    FaultPlan faults;
};

DeviceService::DeviceService(std::vector<DriveRecord> drives, bool controlEnabled, bool recordOwnCommands)
    : mInitialDrives(std::move(drives)), mControlEnabled(controlEnabled), mRecordOwnCommands(recordOwnCommands)
{
}

// Only with mRecordOwnCommands set and a sender of the same effective user is the line written
// directly; otherwise it is logged under its kind and the sender's user id.
void DeviceService::logCausedBy(const DispatcherMessage& message, std::string_view kind, const std::string& line) const
{
    if (mRecordOwnCommands && message.getSenderUser() == geteuid())
        platform::systemLog(line);
    else
        platform::systemLogFromPeer(kind, line, message.getSenderUser());
}

// Volumes are unmounted while the drives still exist, and the objects go before the root they were
// constructed with. After a failed start() there are no entries and the resets do nothing.
DeviceService::~DeviceService()
{
    for (const auto& entry : mDrives)
        entry->drive->unmountVolumes();
    mDrives.clear();
    mTestControl.reset();
    mDeviceController.reset();
    mRoot.reset();
}

bool DeviceService::start(const DispatcherRoot::TransportFactory& makeTransport, std::string& error)
{
    // The volumes come first: once the socket exists, clients may rely on the mount table, in a
    // folder that is the service's own before any drive is mounted.
    platform::MountTable::prepareTableFolder();
    // The drives wait in a local list because their dispatcher objects can be made only once mRoot
    // exists.
    std::vector<std::unique_ptr<SimulatedDrive>> drives;
    for (DriveRecord& record : mInitialDrives) {
        auto drive = std::make_unique<SimulatedDrive>(std::move(record));
        // Entries a previous run left in the mount table go first.
        drive->unmountVolumes();
        drive->mountVolumes();
        drives.push_back(std::move(drive));
    }
    // The records have been moved from, so they cannot serve for another start.
    mInitialDrives.clear();

    mRoot = std::make_unique<DispatcherRoot>(DispatcherRoot::kServiceRootName, makeTransport);
    if (!mRoot->hasPort()) {
        error = "cannot register the service port " + std::string(DispatcherRoot::kServiceRootName);
        // The volumes were mounted before the port was tried, so a failed start has to take them
        // down again.
        for (const auto& drive : drives)
            drive->unmountVolumes();
        mRoot.reset();
        return false;
    }
    mDeviceController = std::make_unique<DeviceControllerObject>(*mRoot, *this);
    if (mControlEnabled)
        mTestControl = std::make_unique<TestControlObject>(*mRoot, *this);
    for (auto& drive : drives)
        registerDrive(std::move(drive));
    platform::systemLog("service started with " + std::to_string(mDrives.size()) + " drives");
    return true;
}

void DeviceService::registerDrive(std::unique_ptr<SimulatedDrive> drive)
{
    auto entry = std::make_unique<DriveEntry>();
    // The object is made first because it needs the id from drive, which is null after the move on
    // the next line.
    entry->object = std::make_unique<DriveObject>(*mRoot, drive->deviceId(), *this);
    entry->drive = std::move(drive);
    mDrives.push_back(std::move(entry));
}

DeviceService::DriveEntry* DeviceService::findEntry(const std::string& deviceId) const
{
    const auto found = std::find_if(mDrives.begin(), mDrives.end(),
        [&](const auto& entry) { return entry->drive->deviceId() == deviceId; });
    return found == mDrives.end() ? nullptr : found->get();
}

// The pointer stays valid only until the drive is detached or the service is destroyed.
SimulatedDrive* DeviceService::drive(const std::string& deviceId) const
{
    DriveEntry* entry = findEntry(deviceId);
    return entry ? entry->drive.get() : nullptr;
}

FaultPlan* DeviceService::faults(const std::string& deviceId) const
{
    DriveEntry* entry = findEntry(deviceId);
    return entry ? &entry->faults : nullptr;
}

std::vector<std::string> DeviceService::deviceIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : mDrives)
        ids.push_back(entry->drive->deviceId());
    return ids;
}

bool DeviceService::attachDrive(DriveRecord record, std::string& error)
{
    if (!mRoot) {
        error = "the service is not running";
        return false;
    }
    // findObject() also catches names held by objects that are not drives, such as the device
    // controller.
    if (!isValidDeviceId(record.deviceId) || findEntry(record.deviceId) || mRoot->findObject(record.deviceId)) {
        error = "device id \"" + record.deviceId + "\" is reserved or taken";
        return false;
    }
    // The id and type are copied now because record is moved into the drive, yet both are needed
    // for the announcement.
    const std::string deviceId = record.deviceId;
    const std::string type = typeStringOf(record.family);
    auto drive = std::make_unique<SimulatedDrive>(std::move(record));
    drive->mountVolumes();
    registerDrive(std::move(drive));
    platform::systemLog("drive " + deviceId + " attached");
    // Announced last, so a client that reacts at once finds the drive mounted and its object
    // registered.
    mRoot->broadcastNotification("Notification_DeviceAppeared", { deviceId, type });
    return true;
}

bool DeviceService::detachDrive(const std::string& deviceId)
{
    const auto found = std::find_if(mDrives.begin(), mDrives.end(),
        [&](const auto& entry) { return entry->drive->deviceId() == deviceId; });
    if (found == mDrives.end())
        return false;
    (*found)->drive->unmountVolumes();
    // Erasing the entry destroys object and drive, so the volumes must be unmounted before this.
    mDrives.erase(found);
    platform::systemLog("drive " + deviceId + " detached");
    mRoot->broadcastNotification("Notification_DeviceDisappeared", { deviceId });
    return true;
}

void DeviceService::broadcast(Broadcast broadcast)
{
    mRoot->broadcastNotification(broadcastName(broadcast), {});
}

void DeviceService::sendPresentDevices(DispatcherMessage& message)
{
    logCausedBy(message, "present devices asked by",
                "present devices asked by " + platform::logQuote(message.getReplyToRootName()));
    // One reply goes out per drive, in order of attachment; with no drives the client receives
    // nothing.
    for (const auto& entry : mDrives) {
        const DriveRecord& record = entry->drive->record();
        mRoot->replyToMessage(message, "Notification_DeviceAppeared", { record.deviceId, typeStringOf(record.family) });
    }
}

void DeviceService::performDriveCommand(const std::string& deviceId, DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    // Errors coming back from a client are never answered, so that no two peers bounce them.
    if (command.rfind("Error_", 0) == 0) {
        const std::string described = DriveCommandTable::describe(command, message.getArguments());
        logCausedBy(message, "drive: dropped", "drive " + deviceId + ": dropped " + described);
        return;
    }
    DriveEntry* entry = findEntry(deviceId);
    if (!entry)
        return;
    const std::optional<Fault> fault = entry->faults.take(command);
    if (fault && fault->kind == FaultKind::Delay) {
        // The message is copied because the timer fires after this call has returned. The id is
        // captured instead of the entry because the drive may be detached meanwhile, in which case
        // nothing is sent. Using this as context cancels the timer when the service is destroyed.
        // A negative delay becomes 0, and nullopt keeps the fault from being applied again.
        QTimer::singleShot(std::max(0, fault->value), this, [this, deviceId, delayed = message]() mutable {
            if (DriveEntry* later = findEntry(deviceId))
                carryOut(*later, delayed, std::nullopt);
        });
        return;
    }
    carryOut(*entry, message, fault);
}

void DeviceService::carryOut(DriveEntry& entry, DispatcherMessage& message, const std::optional<Fault>& fault)
{
    SimulatedDrive& drive = *entry.drive;
    const std::string& command = message.getCommand();
    const Arguments& arguments = message.getArguments();
    // Without a fault, kind is only a filler; the tests below therefore check fault as well.
    const FaultKind kind = fault ? fault->kind : FaultKind::Delay;
    CommandOutcome outcome;
    // Error and Fail replace the drive's own performance of the command. Drop and Short still
    // perform it, so its changes take effect and only the answer suffers.
    if (fault && kind == FaultKind::Error)
        outcome = drive.wrongParams(command);
    else if (fault && kind == FaultKind::Fail)
        outcome = drive.failure(command, arguments);
    else
        outcome = drive.perform(command, arguments);
    if (fault && kind == FaultKind::Short) {
        const size_t size = outcome.replyArguments.size();
        // A negative value cuts the last element and any other value is the number kept. Of three
        // elements, -1 leaves two, 1 leaves one and 5 leaves all three; an empty reply stays
        // empty.
        const size_t kept = fault->value < 0 ? (size > 0 ? size - 1 : 0) : std::min(size, static_cast<size_t>(fault->value));
        outcome.replyArguments.resize(kept);
    }

    std::string line = "drive " + drive.deviceId() + ": " + DriveCommandTable::describe(command, arguments);
    if (fault && kind == FaultKind::Drop)
        line += " -> no answer (injected)";
    else
        line += " -> " + outcome.replyCommand + " (" + std::to_string(outcome.replyArguments.size()) + " elements)";
    // One kind per command of the table (a fixed text), one for all others.
    const std::string lineKind = DriveCommandTable::find(command) ? "drive: " + command : "drive: other command";
    logCausedBy(message, lineKind, line);

    // Drop withholds only the reply; the broadcasts below still go out.
    if (!(fault && kind == FaultKind::Drop))
        mRoot->replyToMessage(message, outcome.replyCommand, outcome.replyArguments);
    // Sent after the reply, so the answer to the command is issued before the notifications its
    // change causes.
    for (Broadcast each : outcome.broadcasts)
        broadcast(each);
}

}  // namespace service
