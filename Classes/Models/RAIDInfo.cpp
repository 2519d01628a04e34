/*
 * Implements the setters of a volume record, which all go through one helper that stores the value
 * and then emits the field's signal.
 */
#include "RAIDInfo.h"

namespace {

// Stores value and tells the field's observers, changed or not.
template <typename T>
void storeAndTell(RAIDInfo* record, T& field, const T& value, void (RAIDInfo::*changed)())
{
    // Stored before the emit, so a directly connected observer already reads the new value.
    field = value;
    emit(record->*changed)();
}

}  // namespace

RAIDInfo::RAIDInfo(QObject* parent)
    : QObject(parent)
{
}

void RAIDInfo::setIndex(int index) { storeAndTell(this, mIndex, index, &RAIDInfo::indexChanged); }
void RAIDInfo::setStatus(int status) { storeAndTell(this, mStatus, status, &RAIDInfo::statusChanged); }
// One signal serves GUIDHigh and GUIDLow, and both halves are in place when it fires.
void RAIDInfo::setGUID(const RAIDGUID& guid) { storeAndTell(this, mGUID, guid, &RAIDInfo::GUIDChanged); }
void RAIDInfo::setChunkSize(quint32 chunkSize) { storeAndTell(this, mChunkSize, chunkSize, &RAIDInfo::chunkSizeChanged); }
void RAIDInfo::setChunksCount(quint64 chunksCount)
{
    storeAndTell(this, mChunksCount, chunksCount, &RAIDInfo::chunksCountChanged);
}
void RAIDInfo::setHddCount(int hddCount) { storeAndTell(this, mHddCount, hddCount, &RAIDInfo::hddCountChanged); }
void RAIDInfo::setHddStatuses(const QVariantList& statuses)
{
    storeAndTell(this, mHddStatuses, statuses, &RAIDInfo::hddStatusesChanged);
}
