/*
 * Runs a drive's commands through the command table. perform() looks the command up, lets its
 * handler work on the record and then carries out the volume change the handler asked for.
 * failure() uses the same table entry to build a failed answer without touching the record.
 */
#include "SimulatedDrive.h"

#include "DriveCommandTable.h"

namespace service {

SimulatedDrive::SimulatedDrive(DriveRecord record) : mRecord(std::move(record))
{
}

CommandOutcome SimulatedDrive::perform(const std::string& command, const Arguments& arguments)
{
    const DriveCommand* entry = DriveCommandTable::find(command);
    // The argument count is a minimum: extra arguments are passed on to the handler.
    if (!entry || (entry->families & familyBit(mRecord.family)) == 0 || arguments.size() < entry->argumentCount)
        return wrongParams(command);
    CommandResult result;
    entry->handler(mRecord, arguments, result);
    if (result.wrongParams)
        return wrongParams(command);
    // This must follow the handler, because mountVolumes() reads the lock state the handler has
    // just left in the record and does nothing for a drive that is still locked.
    if (result.volumes == VolumeChange::Mount)
        mountVolumes();
    else if (result.volumes == VolumeChange::Unmount)
        unmountVolumes();
    return { entry->replyName, std::move(result.reply), std::move(result.broadcasts) };
}

CommandOutcome SimulatedDrive::failure(const std::string& command, const Arguments& arguments) const
{
    const DriveCommand* entry = DriveCommandTable::find(command);
    if (!entry)
        return wrongParams(command);
    // The code is the opposite of what the command counts as success. If the buzzer switch counts
    // zero as success and its token is "7", the answer is ["1", "7"].
    CommandOutcome outcome { entry->replyName, {}, {} };
    if (entry->sense == ResultSense::NonzeroIsSuccess)
        outcome.replyArguments = { "0" };
    else if (entry->sense == ResultSense::ZeroIsSuccess)
        outcome.replyArguments = { "1" };
    // The buzzer switch's answer carries its request token, without which no client can match it.
    if (command == "Command_SetBuzzerStatus" && arguments.size() >= 2)
        outcome.replyArguments.push_back(arguments[1]);
    return outcome;
}

CommandOutcome SimulatedDrive::wrongParams(const std::string& command) const
{
    return { "Error_WrongParams", { mRecord.deviceId, command }, {} };
}

void SimulatedDrive::mountVolumes()
{
    if (!mRecord.locked)
        mVolumes.mount(mRecord);
}

void SimulatedDrive::unmountVolumes()
{
    mVolumes.unmount(mRecord);
}

}  // namespace service
