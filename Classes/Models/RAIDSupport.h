#pragma once

#include "RAIDInfo.h"
#include "RequestSequence.h"

#include <QList>
#include <QObject>
#include <QStringList>

struct ReplyFormat;

// The RAID side of a drive: its configuration flag, slot and volume counts, used slots and one
// RAIDInfo record per volume, mirrored from what the drive reports (the model never changes the
// drive's RAID). A drive family owns one, hands it the replies of the commands below through the
// handlers of the same names, and offers RAIDEnabledDevice by asking it.
//
// Every successful count reply notifies its key, also when the count is unchanged; a used-slot
// count reply then asks for the used slots, a volume-count reply rebuilds the volume list
// (keeping the records that remain) and asks for every volume. Reply code 0 is success; a
// failure code is traced. A volume count over kMaximumRAIDVolumes is refused with a trace.
// Main thread only.
class RAIDSupport : public QObject {
    Q_OBJECT
public:
    // The most RAID volumes a drive can report; a larger count is refused.
    static constexpr int kMaximumRAIDVolumes = 256;

    // send carries the commands to the drive.
    explicit RAIDSupport(SendDeviceCommand send, QObject* parent = nullptr);
    ~RAIDSupport() override;

    // Reads the volume and used-slot counts again (full: first the configuration flag and the slot
    // count).
    void updateRAIDInfo(bool full);

    bool canConfigureRAID() const { return mCanConfigureRAID; }
    int raidCount() const { return mRaidCount; }
    int hddSlotsCount() const { return mHddSlotsCount; }
    int usedHDDSlotsCount() const { return mUsedHDDSlotsCount; }
    QStringList usedHDDSlots() const { return mUsedHDDSlots; }
    // One record per volume, volume 0 first (owned here).
    QList<RAIDInfo*> raids() const { return mRaids; }
    // The record of a volume (from 0); null outside the list.
    const RAIDInfo* recordAt(quint32 volume) const;

    void Command_CanConfigureRAID_Result(const QStringList& arguments);
    void Command_GetHDDSlotsCount_Result(const QStringList& arguments);
    void Command_GetRAIDCount_Result(const QStringList& arguments);
    void Command_GetUsedHDDSlotsCount_Result(const QStringList& arguments);
    void Command_GetUsedHDDSlots_Result(const QStringList& arguments);
    void Command_GetRAIDStatus_Result(const QStringList& arguments);
    void Command_GetRAIDGUID_Result(const QStringList& arguments);
    void Command_GetRAIDChunkSize_Result(const QStringList& arguments);
    void Command_GetRAIDChunksCount_Result(const QStringList& arguments);
    void Command_GetRAIDHDDCount_Result(const QStringList& arguments);
    void Command_GetRAIDHDDStatuses_Result(const QStringList& arguments);

signals:
    void canConfigureRAIDChanged();
    void hddSlotsCountChanged();
    void raidCountChanged();
    void usedHDDSlotsCountChanged();
    void usedHDDSlotsChanged();
    void raidsChanged();

private:
    // Rebuilds the volume list for raidCount and asks for every volume.
    void updateRAIDs();
    // The record that a per-volume reply (read against its format) names; null when the reply
    // is not a success or names no record (traced).
    RAIDInfo* volumeOfReply(const ReplyFormat& format, const QStringList& arguments);

    SendDeviceCommand mSend;
    bool mCanConfigureRAID = false;
    int mRaidCount = 0;
    int mHddSlotsCount = 0;
    int mUsedHDDSlotsCount = 0;
    QStringList mUsedHDDSlots;
    QList<RAIDInfo*> mRaids;
};
