#pragma once

#include "DriveRecord.h"
#include "FaultPlan.h"
#include "SimulatedDrive.h"
#include "dispatcher/DispatcherRoot.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DispatcherMessage;
class DispatcherObject;

namespace service {

// The device service: the service root, "Object_DeviceController", one object per simulated drive
// (named by its device id) and, when enabled, the test control object "Object_TestControl".
//
// Each drive command is carried out by the drive (SimulatedDrive), answered to the command's
// reply-to address and followed by the broadcasts its change calls for. Every command is written to
// the log (standard error) with its passwords replaced. Lives on the thread of the Qt event loop.
class DeviceService : public QObject {
    Q_OBJECT
public:
    // The drives, whether the test control object is offered and whether the line of every command
    // that this service's own user sends is written (recordOwnCommands: the tests' record of what
    // their programs asked; otherwise every line a message caused counts against its sender's log
    // budget, this user's too); nothing is registered yet.
    DeviceService(std::vector<DriveRecord> drives, bool controlEnabled, bool recordOwnCommands = false);
    // Unmounts the drives' volumes, removes the objects and closes the root (its socket goes).
    ~DeviceService() override;

    // Opens the service root with makeTransport, registers the objects and mounts the volumes of
    // the unlocked drives. False with a reason in error when the root's port cannot be registered.
    bool start(const DispatcherRoot::TransportFactory& makeTransport, std::string& error);

    DispatcherRoot* root() const { return mRoot.get(); }

    // The drive with that device id, or null.
    SimulatedDrive* drive(const std::string& deviceId) const;
    // The device ids in order of attachment.
    std::vector<std::string> deviceIds() const;

    // Adds a drive: registers its object, mounts its volumes when unlocked and announces it to
    // every client. False with a reason when the id is taken or reserved.
    bool attachDrive(DriveRecord record, std::string& error);
    // Removes a drive: unmounts its volumes, announces its departure. False when there is none.
    bool detachDrive(const std::string& deviceId);
    // The faults waiting for a drive's next commands; null when there is no such drive.
    FaultPlan* faults(const std::string& deviceId) const;

    // Sends a broadcast to every registered client.
    void broadcast(Broadcast broadcast);

    // Called by the objects for every message they receive.
    void performDriveCommand(const std::string& deviceId, DispatcherMessage& message);
    void sendPresentDevices(DispatcherMessage& message);

private:
    struct DriveEntry;

    DriveEntry* findEntry(const std::string& deviceId) const;
    void registerDrive(std::unique_ptr<SimulatedDrive> drive);
    void carryOut(DriveEntry& entry, DispatcherMessage& message, const std::optional<Fault>& fault);
    // Writes line, of kind, that message caused (see recordOwnCommands).
    void logCausedBy(const DispatcherMessage& message, std::string_view kind, const std::string& line) const;

    std::unique_ptr<DispatcherRoot> mRoot;  // declared first: destroyed after every object
    std::vector<DriveRecord> mInitialDrives;
    bool mControlEnabled;
    bool mRecordOwnCommands;
    std::unique_ptr<DispatcherObject> mDeviceController;
    std::unique_ptr<DispatcherObject> mTestControl;
    std::vector<std::unique_ptr<DriveEntry>> mDrives;
};

}  // namespace service
