/*
 * Answers an enterprise drive's questions about its disk slots and RAID volumes; no handler here
 * changes the record. Replies begin with a result code, "0" for done. Handlers that take a volume
 * position go through volumeAt(), which writes the code and the position and returns the volume,
 * and then append their values. When it returns null the failure reply is already complete and
 * they add nothing.
 */
#include "RaidCommands.h"

#include "ArgumentText.h"
#include "platform/StrictInteger.h"

namespace service {

namespace {

void canConfigureRaid(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { "0", drive.canConfigureRAID ? "1" : "0" };
}

void getSlotsCount(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { "0", std::to_string(drive.hddSlotsCount) };
}

void getRaidCount(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { "0", std::to_string(drive.raids.size()) };
}

void getUsedSlotsCount(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    result.reply = { "0", std::to_string(drive.usedHDDSlots.size()) };
}

void getUsedSlots(DriveRecord& drive, const Arguments&, CommandResult& result)
{
    // The slots follow the code with no count before them: used slots "0" and "1" give the reply
    // "0", "0", "1".
    result.reply = { "0" };
    result.reply.insert(result.reply.end(), drive.usedHDDSlots.begin(), drive.usedHDDSlots.end());
}

// The volume at the position argument; null (and a failure reply echoing the argument) when
// there is none.
const RaidVolume* volumeAt(const DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // Reads arguments[0] unchecked, so each command that comes through here must declare one
    // argument in the table.
    const auto position = platform::parseStrictInteger<int>(arguments[0]);
    // The sign test comes before the cast, which would turn -1 into a huge index. With one volume,
    // position "0" is found, while "1", "-1" and "x" fail; for "x" the reply is "1", "x".
    if (!position || *position < 0 || static_cast<size_t>(*position) >= drive.raids.size()) {
        result.reply = { "1", arguments[0] };
        return nullptr;
    }
    // Assigns the reply instead of appending to it, so callers must add their values after this
    // call.
    result.reply = { "0", std::to_string(*position) };
    return &drive.raids[static_cast<size_t>(*position)];
}

void getRaidStatus(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    if (const RaidVolume* raid = volumeAt(drive, arguments, result))
        result.reply.push_back(std::to_string(raid->status));
}

void getRaidGuid(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // The two 64-bit halves go out as separate elements, high before low.
    if (const RaidVolume* raid = volumeAt(drive, arguments, result)) {
        result.reply.push_back(signedText(raid->guidHigh));
        result.reply.push_back(signedText(raid->guidLow));
    }
}

void getChunkSize(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    // At position 0, a chunk size of 65536 gives the reply "0", "0", "65536".
    if (const RaidVolume* raid = volumeAt(drive, arguments, result))
        result.reply.push_back(std::to_string(raid->chunkSize));
}

void getChunksCount(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    if (const RaidVolume* raid = volumeAt(drive, arguments, result))
        result.reply.push_back(signedText(raid->chunksCount));
}

void getHddCount(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    if (const RaidVolume* raid = volumeAt(drive, arguments, result))
        result.reply.push_back(std::to_string(raid->diskStatuses.size()));
}

void getHddStatuses(DriveRecord& drive, const Arguments& arguments, CommandResult& result)
{
    if (const RaidVolume* raid = volumeAt(drive, arguments, result)) {
        // One element per disk, in disk order and without a count: statuses 0 and 3 at position 0
        // give "0", "0", "0", "3".
        for (int status : raid->diskStatuses)
            result.reply.push_back(std::to_string(status));
    }
}

}  // namespace

std::vector<DriveCommand> raidCommands()
{
    // Enterprise is the last of the eight families, value 7, so the mask is 1 << 7 = 128 and no
    // other family takes these commands.
    const FamilyMask raid = familyBit(DriveFamily::Enterprise);
    const ResultSense code = ResultSense::ZeroIsSuccess;
    return {
        { "Command_CanConfigureRAID", "Command_CanConfigureRAID_Result", raid, 0, 0, code, canConfigureRaid },
        { "Command_GetHDDSlotsCount", "Command_GetHDDSlotsCount_Result", raid, 0, 0, code, getSlotsCount },
        { "Command_GetRAIDCount", "Command_GetRAIDCount_Result", raid, 0, 0, code, getRaidCount },
        { "Command_GetUsedHDDSlotsCount", "Command_GetUsedHDDSlotsCount_Result", raid, 0, 0, code, getUsedSlotsCount },
        { "Command_GetUsedHDDSlots", "Command_GetUsedHDDSlots_Result", raid, 0, 0, code, getUsedSlots },
        { "Command_GetRAIDStatus", "Command_GetRAIDStatus_Result", raid, 1, 0, code, getRaidStatus },
        { "Command_GetRAIDGUID", "Command_GetRAIDGUID_Result", raid, 1, 0, code, getRaidGuid },
        { "Command_GetRAIDChunkSize", "Command_GetRAIDChunkSize_Result", raid, 1, 0, code, getChunkSize },
        { "Command_GetRAIDChunksCount", "Command_GetRAIDChunksCount_Result", raid, 1, 0, code, getChunksCount },
        { "Command_GetRAIDHDDCount", "Command_GetRAIDHDDCount_Result", raid, 1, 0, code, getHddCount },
        { "Command_GetRAIDHDDStatuses", "Command_GetRAIDHDDStatuses_Result", raid, 1, 0, code, getHddStatuses },
    };
}

}  // namespace service
