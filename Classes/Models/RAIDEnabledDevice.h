#pragma once

#include "RAIDInfo.h"

#include <QStringList>
#include <QVariantList>
#include <QtPlugin>

// A drive with RAID volumes and hard-disk slots, mirrored from what the drive reports.
// The per-volume readers take a position in the drive's volume list (from 0) and answer the
// record's current values without asking the drive; a position outside the list answers zero
// (an empty disk list).
class RAIDEnabledDevice {
public:
    virtual ~RAIDEnabledDevice() = default;

    // Reads the volume and used-slot counts again (full: also the configuration flag and the slot
    // count); the replies rebuild the volume list and the used slots.
    virtual void updateRAIDInfo(bool full) = 0;
    virtual bool canConfigureRAID() const = 0;
    virtual int raidCount() const = 0;
    virtual int hddSlotsCount() const = 0;
    virtual int usedHDDSlotsCount() const = 0;
    virtual QStringList usedHDDSlots() const = 0;
    virtual int raidStatus(quint32 volume) const = 0;
    virtual RAIDGUID raidGUID(quint32 volume) const = 0;
    virtual quint32 raidChunkSize(quint32 volume) const = 0;
    virtual quint64 raidChunksCount(quint32 volume) const = 0;
    virtual int raidHDDCount(quint32 volume) const = 0;
    virtual QVariantList raidHDDStatuses(quint32 volume) const = 0;
};

#define RAIDEnabledDevice_iid "com.zerva.drivestead.RAIDEnabledDevice"
Q_DECLARE_INTERFACE(RAIDEnabledDevice, RAIDEnabledDevice_iid)
