#pragma once

#include "DriveCommand.h"
#include "DriveRecord.h"
#include "DriveVolumes.h"

#include <string>
#include <vector>

// One simulated drive: its record and the carrying-out of the commands it receives.
namespace service {

// What a command produced: the answer to send to its reply-to address and the broadcasts to send
// to every registered client.
struct CommandOutcome {
    std::string replyCommand;
    Arguments replyArguments;
    std::vector<Broadcast> broadcasts;
};

class SimulatedDrive {
public:
    explicit SimulatedDrive(DriveRecord record);

    const DriveRecord& record() const { return mRecord; }
    DriveRecord& record() { return mRecord; }
    const std::string& deviceId() const { return mRecord.deviceId; }

    // Carries a command out: its handler's reply, state change, broadcasts and volume change.
    // A command the drive does not take, or one with fewer arguments than it reads, is answered
    // "Error_WrongParams" [device id, command] and changes nothing.
    CommandOutcome perform(const std::string& command, const Arguments& arguments);

    // The answer of a command that failed inside the drive (an injected fault): its reply with
    // the failure code and no change. Commands without a result code answer with no elements.
    CommandOutcome failure(const std::string& command, const Arguments& arguments) const;

    // "Error_WrongParams" [device id, command].
    CommandOutcome wrongParams(const std::string& command) const;

    // Mounts the volumes of an unlocked drive; takes them off-line.
    void mountVolumes();
    void unmountVolumes();

private:
    DriveRecord mRecord;
    DriveVolumes mVolumes;
};

}  // namespace service
