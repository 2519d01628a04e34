#pragma once

#include "DriveRecord.h"

#include <string>
#include <vector>

// One command that a simulated drive takes, and what carrying it out produces.
namespace service {

// The broadcasts that announce a change to every registered client.
enum class Broadcast { DeviceNameChanged, UserListChanged, LockStatusChanged, SendAlert };
const char* broadcastName(Broadcast broadcast);

// How element 0 of a command's reply reads.
enum class ResultSense {
    None,               // the reply carries values, no result code
    NonzeroIsSuccess,   // user, lock, unlock, encryption and name commands: "1" done, "0" failed
    ZeroIsSuccess,      // buzzer, RAID, alert and LED commands: "0" done, nonzero failed
};

// What happens to the drive's volumes after a command: a lock takes them off-line, an unlock
// brings them back.
enum class VolumeChange { None, Mount, Unmount };

// What a handler produces: the reply's elements, the broadcasts its change calls for and the
// change to the drive's volumes. wrongParams: the arguments are not in the form the command
// takes; the drive answers "Error_WrongParams" and changes nothing.
struct CommandResult {
    std::vector<std::string> reply;
    std::vector<Broadcast> broadcasts;
    VolumeChange volumes = VolumeChange::None;
    bool wrongParams = false;
};

using Arguments = std::vector<std::string>;
using CommandHandler = void (*)(DriveRecord& drive, const Arguments& arguments, CommandResult& result);

// Bit set of drive families.
using FamilyMask = unsigned;
constexpr FamilyMask familyBit(DriveFamily family) { return 1u << static_cast<unsigned>(family); }
constexpr FamilyMask kAllFamilies = 0xFFu;

struct DriveCommand {
    const char* name;
    const char* replyName;        // the answer's command name
    FamilyMask families;          // the families that take the command
    unsigned argumentCount;       // arguments read; a message with fewer is "Error_WrongParams"
    unsigned secretArguments;     // bit i set: argument i is a password, never written to a log
    ResultSense sense;
    CommandHandler handler;
};

}  // namespace service
