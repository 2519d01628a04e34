#include "RAIDInfo.h"

RAIDInfo::RAIDInfo(QObject* parent)
    : QObject(parent)
{
}

void RAIDInfo::setIndex(int index)
{
    mIndex = index;
    emit indexChanged();
}

void RAIDInfo::setStatus(int status)
{
    mStatus = status;
    emit statusChanged();
}

void RAIDInfo::setGUID(const RAIDGUID& guid)
{
    mGUID = guid;
    emit GUIDChanged();
}

void RAIDInfo::setChunkSize(quint32 chunkSize)
{
    mChunkSize = chunkSize;
    emit chunkSizeChanged();
}

void RAIDInfo::setChunksCount(quint64 chunksCount)
{
    mChunksCount = chunksCount;
    emit chunksCountChanged();
}

void RAIDInfo::setHddCount(int hddCount)
{
    mHddCount = hddCount;
    emit hddCountChanged();
}

void RAIDInfo::setHddStatuses(const QVariantList& statuses)
{
    mHddStatuses = statuses;
    emit hddStatusesChanged();
}
