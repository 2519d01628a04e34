#pragma once

#include <QObject>
#include <QVariantList>

// A RAID volume's identifier: two 64-bit halves, the high one first.
struct RAIDGUID {
    quint64 high = 0;
    quint64 low = 0;
    friend bool operator==(const RAIDGUID&, const RAIDGUID&) = default;
};

// The record of one RAID volume of a drive, as the drive reports it; created by the drive's
// volume-list rebuild and owned by the drive. Every field starts at zero (empty disk list). Every
// setter call notifies observers of its key, also when the value is unchanged, so a bound view
// follows each reply. Main thread only.
class RAIDInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(quint64 GUIDHigh READ GUIDHigh NOTIFY GUIDChanged)
    Q_PROPERTY(quint64 GUIDLow READ GUIDLow NOTIFY GUIDChanged)
    Q_PROPERTY(quint32 chunkSize READ chunkSize WRITE setChunkSize NOTIFY chunkSizeChanged)
    Q_PROPERTY(quint64 chunksCount READ chunksCount WRITE setChunksCount NOTIFY chunksCountChanged)
    Q_PROPERTY(int hddCount READ hddCount WRITE setHddCount NOTIFY hddCountChanged)
    Q_PROPERTY(QVariantList hddStatuses READ hddStatuses WRITE setHddStatuses NOTIFY hddStatusesChanged)

public:
    explicit RAIDInfo(QObject* parent = nullptr);

    // The volume's position counted from 1, for display.
    int index() const { return mIndex; }
    int status() const { return mStatus; }
    RAIDGUID GUID() const { return mGUID; }
    quint64 GUIDHigh() const { return mGUID.high; }
    quint64 GUIDLow() const { return mGUID.low; }
    quint32 chunkSize() const { return mChunkSize; }
    quint64 chunksCount() const { return mChunksCount; }
    int hddCount() const { return mHddCount; }
    // One entry per disk, in the drive's order: a map with "index" (position counted from 1) and
    // "status" (the disk's status code), both ints.
    QVariantList hddStatuses() const { return mHddStatuses; }

    void setIndex(int index);
    void setStatus(int status);
    // Both halves at once.
    void setGUID(const RAIDGUID& guid);
    void setChunkSize(quint32 chunkSize);
    void setChunksCount(quint64 chunksCount);
    void setHddCount(int hddCount);
    void setHddStatuses(const QVariantList& statuses);

signals:
    void indexChanged();
    void statusChanged();
    void GUIDChanged();
    void chunkSizeChanged();
    void chunksCountChanged();
    void hddCountChanged();
    void hddStatusesChanged();

private:
    int mIndex = 0;
    int mStatus = 0;
    RAIDGUID mGUID;
    quint32 mChunkSize = 0;
    quint64 mChunksCount = 0;
    int mHddCount = 0;
    QVariantList mHddStatuses;
};
