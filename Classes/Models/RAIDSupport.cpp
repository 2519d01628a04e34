/*
 * Mirrors a drive's RAID state by sending commands and storing what their replies say. A reading
 * starts with the counts; the handler of each count stores it and emits a signal, and the
 * constructor has tied those signals to the follow-up commands. A volume count thus leads to
 * updateRAIDs, which resizes the record list and sends six commands per volume. Their replies come
 * back through volumeOfReply, which checks the reply and finds the record to fill in.
 */
#include "RAIDSupport.h"

#include "DeviceReply.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <algorithm>
#include <utility>

namespace {

// The only format without a failure text: its handler takes a failure as the answer "no".
constexpr ReplyFormat kCanConfigureReply { "Command_CanConfigureRAID_Result", 2, ReplyCode::ZeroIsSuccess };
constexpr ReplyFormat kSlotsCountReply { "Command_GetHDDSlotsCount_Result", 2, ReplyCode::ZeroIsSuccess,
                                         "GetHDDSlotsCount failed" };
constexpr ReplyFormat kRAIDCountReply { "Command_GetRAIDCount_Result", 2, ReplyCode::ZeroIsSuccess, "GetRAIDCount failed" };
constexpr ReplyFormat kUsedSlotsCountReply { "Command_GetUsedHDDSlotsCount_Result", 2, ReplyCode::ZeroIsSuccess,
                                             "GetUsedHDDSlotsCount failed" };
// One element, the code, is enough, since a drive may have no used slots to list after it.
constexpr ReplyFormat kUsedSlotsReply { "Command_GetUsedHDDSlots_Result", 1, ReplyCode::ZeroIsSuccess,
                                        "GetUsedHDDSlots failed" };
// Per volume: code, volume, value(s).
constexpr ReplyFormat kStatusReply { "Command_GetRAIDStatus_Result", 3, ReplyCode::ZeroIsSuccess, "GetRAIDStatus failed" };
// Four elements: code, volume, high half, low half.
constexpr ReplyFormat kGUIDReply { "Command_GetRAIDGUID_Result", 4, ReplyCode::ZeroIsSuccess, "GetRAIDGUID failed" };
constexpr ReplyFormat kChunkSizeReply { "Command_GetRAIDChunkSize_Result", 3, ReplyCode::ZeroIsSuccess,
                                        "GetRAIDChunkSize failed" };
constexpr ReplyFormat kChunksCountReply { "Command_GetRAIDChunksCount_Result", 3, ReplyCode::ZeroIsSuccess,
                                          "GetRAIDChunksCount failed" };
constexpr ReplyFormat kHDDCountReply { "Command_GetRAIDHDDCount_Result", 3, ReplyCode::ZeroIsSuccess,
                                       "GetRAIDHDDCount failed" };
// Code and volume are enough here, as the disk list after them may be empty.
constexpr ReplyFormat kHDDStatusesReply { "Command_GetRAIDHDDStatuses_Result", 2, ReplyCode::ZeroIsSuccess,
                                          "GetRAIDHDDStatuses failed" };

// The command named in a reply's trace: the reply's name without "Command_" and "_Result".
QByteArray shortName(const char* replyName)
{
    QByteArray name(replyName);
    // 8 is the length of "Command_" and 7 that of "_Result": "Command_GetRAIDGUID_Result" has 26
    // characters, so the 11 from position 8 remain, "GetRAIDGUID".
    return name.mid(8, name.size() - 8 - 7);
}

// Element 1 of a successful count reply as an integer.
bool countOfReply(const ReplyFormat& format, const QStringList& arguments, int& count)
{
    // On failure count keeps its value, so callers may pass a member directly and retain the last
    // good number.
    if (!DeviceReply(format, arguments).succeeded())
        return false;
    count = intValue(arguments.at(1));
    return true;
}

}  // namespace

RAIDSupport::RAIDSupport(SendDeviceCommand send, QObject* parent)
    : QObject(parent)
    , mSend(std::move(send))
{
    // The drive follows its own counts: every count reply asks for the slots or the volumes again.
    connect(this, &RAIDSupport::usedHDDSlotsCountChanged, this,
            [this] { mSend(QStringLiteral("Command_GetUsedHDDSlots"), {}); });
    // Connected in the constructor, hence ahead of outside observers. With direct connections Qt
    // calls slots in connection order, so whoever hears raidCountChanged later already finds the
    // list rebuilt.
    connect(this, &RAIDSupport::raidCountChanged, this, &RAIDSupport::updateRAIDs);
}

RAIDSupport::~RAIDSupport() = default;

void RAIDSupport::updateRAIDInfo(bool full)
{
    if (full) {
        mSend(QStringLiteral("Command_CanConfigureRAID"), {});
        mSend(QStringLiteral("Command_GetHDDSlotsCount"), {});
    }
    // Sent on every call; the replies carry the reading on to the volumes and the used slots.
    mSend(QStringLiteral("Command_GetRAIDCount"), {});
    mSend(QStringLiteral("Command_GetUsedHDDSlotsCount"), {});
}

void RAIDSupport::Command_CanConfigureRAID_Result(const QStringList& arguments)
{
    const DeviceReply reply(kCanConfigureReply, arguments);
    if (reply.ignored())
        return;
    // An ignored reply has left the flag alone, while a failed one turns it off here.
    mCanConfigureRAID = reply.succeeded() && boolValue(reply.at(1));
    emit canConfigureRAIDChanged();
}

void RAIDSupport::Command_GetHDDSlotsCount_Result(const QStringList& arguments)
{
    if (countOfReply(kSlotsCountReply, arguments, mHddSlotsCount))
        emit hddSlotsCountChanged();
}

void RAIDSupport::Command_GetRAIDCount_Result(const QStringList& arguments)
{
    // Counted into a local first, so that a refused count leaves both mRaidCount and the record
    // list as they were.
    int count = 0;
    if (!countOfReply(kRAIDCountReply, arguments, count))
        return;
    // The limit bounds the work one reply can cause: 256 volumes already mean 256 records and 1536
    // commands. A negative count passes and is stored as it is; updateRAIDs then empties the list.
    if (count > kMaximumRAIDVolumes) {
        ZVTrace("GetRAIDCount refused: %d volumes, at most %d", count, kMaximumRAIDVolumes);
        return;
    }
    mRaidCount = count;
    emit raidCountChanged();
}

void RAIDSupport::Command_GetUsedHDDSlotsCount_Result(const QStringList& arguments)
{
    // The count must be stored before the signal, because the slots reply it leads to is cut to
    // this number.
    if (countOfReply(kUsedSlotsCountReply, arguments, mUsedHDDSlotsCount))
        emit usedHDDSlotsCountChanged();
}

void RAIDSupport::Command_GetUsedHDDSlots_Result(const QStringList& arguments)
{
    if (!DeviceReply(kUsedSlotsReply, arguments).succeeded())
        return;
    // The stored count says how many slots to take; a negative one takes what the reply holds.
    const qsizetype available = arguments.size() - 1;
    // With a stored count of 2, the reply "0", "1", "3", "4" has 3 slots available and yields "1"
    // and "3". A count of 5 would take all 3, and a count of 0 none.
    const qsizetype taken = mUsedHDDSlotsCount < 0 ? available : std::min<qsizetype>(mUsedHDDSlotsCount, available);
    mUsedHDDSlots = arguments.mid(1, taken);
    emit usedHDDSlotsChanged();
}

void RAIDSupport::updateRAIDs()
{
    // Going from 3 volumes to 1 drops the last two records and keeps the first, so pointers to a
    // remaining volume stay valid across rebuilds.
    const int count = std::max(0, mRaidCount);
    // Records beyond the count go; someone may still hold one during this event.
    while (mRaids.size() > count)
        mRaids.takeLast()->deleteLater();
    for (int i = 0; i < count; ++i) {
        if (i >= mRaids.size())
            mRaids.append(new RAIDInfo(this));
        // The record shows a position from 1, while the commands below carry it from 0: the first
        // volume has index 1 and is asked for as "0". The record is in the list before its
        // commands go out, so a reply can find it.
        mRaids.at(i)->setIndex(i + 1);
        const QStringList volume = { QString::number(i) };
        for (const char* command : { "Command_GetRAIDStatus", "Command_GetRAIDGUID", "Command_GetRAIDChunkSize",
                                     "Command_GetRAIDChunksCount", "Command_GetRAIDHDDCount", "Command_GetRAIDHDDStatuses" })
            mSend(QString::fromLatin1(command), volume);
    }
    // Announces which records exist. A kept record holds its earlier values until new replies
    // arrive, and a new one holds zeros.
    emit raidsChanged();
}

RAIDInfo* RAIDSupport::volumeOfReply(const ReplyFormat& format, const QStringList& arguments)
{
    if (!DeviceReply(format, arguments).succeeded())
        return nullptr;
    const int volume = intValue(arguments.at(1));
    // A reply can arrive after a smaller count has shortened the list, so the volume is checked
    // against the records present now, not against those present when the command was sent.
    if (volume < 0 || volume >= mRaids.size()) {
        ZVTrace("Invalid index in %s", shortName(format.name).constData());
        return nullptr;
    }
    return mRaids.at(volume);
}

void RAIDSupport::Command_GetRAIDStatus_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(kStatusReply, arguments))
        record->setStatus(intValue(arguments.at(2)));
}

void RAIDSupport::Command_GetRAIDGUID_Result(const QStringList& arguments)
{
    // For example, "-1" becomes 18446744073709551615, all 64 bits set.
    if (RAIDInfo* record = volumeOfReply(kGUIDReply, arguments)) {
        // The halves arrive as signed decimal texts; their 64-bit patterns are kept.
        record->setGUID({ quint64(longLongValue(arguments.at(2))), quint64(longLongValue(arguments.at(3))) });
    }
}

void RAIDSupport::Command_GetRAIDChunkSize_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(kChunkSizeReply, arguments))
        record->setChunkSize(quint32(intValue(arguments.at(2))));
}

void RAIDSupport::Command_GetRAIDChunksCount_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(kChunksCountReply, arguments))
        record->setChunksCount(quint64(longLongValue(arguments.at(2))));
}

void RAIDSupport::Command_GetRAIDHDDCount_Result(const QStringList& arguments)
{
    if (RAIDInfo* record = volumeOfReply(kHDDCountReply, arguments))
        record->setHddCount(intValue(arguments.at(2)));
}

void RAIDSupport::Command_GetRAIDHDDStatuses_Result(const QStringList& arguments)
{
    RAIDInfo* record = volumeOfReply(kHDDStatusesReply, arguments);
    if (!record)
        return;
    QVariantList disks;
    // Disks start at element 2, after code and volume, so i - 1 counts them from 1. The reply "0",
    // "1", "0", "3" gives volume 1 two disks: index 1 with status 0 and index 2 with status 3.
    for (qsizetype i = 2; i < arguments.size(); ++i)
        disks.append(QVariantMap { { QStringLiteral("index"), int(i - 1) }, { QStringLiteral("status"), intValue(arguments.at(i)) } });
    // Replaces the whole list, so a reply without disks empties it.
    record->setHddStatuses(disks);
}

const RAIDInfo* RAIDSupport::recordAt(quint32 volume) const
{
    // The list never exceeds kMaximumRAIDVolumes, so its size fits a quint32. Unlike volumeOfReply
    // this does not trace, as asking for an absent volume is an ordinary question here.
    return volume < quint32(mRaids.size()) ? mRaids.at(qsizetype(volume)) : nullptr;
}
