/*
 * Shows a RAID record and redraws from it on its change signals. Changes to the volume's own
 * values rewrite the labels, while a change of the disk statuses rebuilds the row of disk items,
 * so the two kinds of update stay apart.
 */
#include "RAIDStatusItem.h"

#include "ui_RAIDStatusView.h"

#include "ItemCollectionView.h"
#include "Models/RAIDInfo.h"
#include "RAIDDiskStatusItem.h"

RAIDStatusItem::RAIDStatusItem(RAIDInfo* volume, QWidget* parent)
    : QFrame(parent)
    , mUi(std::make_unique<Ui::RAIDStatusView>())
    , mVolume(volume)
{
    mUi->setupUi(this);
    mUi->disksView->setOrientation(Qt::Horizontal);
    // The factory has to be set before showDisks() runs, since a collection view without one makes
    // no items.
    mUi->disksView->setItemFactory([](const QVariant& disk) { return new RAIDDiskStatusItem(disk.toMap()); });
    if (volume) {
        // One loop can connect all six because the signals share one member function type.
        for (auto changed : { &RAIDInfo::indexChanged, &RAIDInfo::statusChanged, &RAIDInfo::GUIDChanged,
                              &RAIDInfo::chunkSizeChanged, &RAIDInfo::chunksCountChanged, &RAIDInfo::hddCountChanged })
            connect(volume, changed, this, &RAIDStatusItem::showVolume);
        connect(volume, &RAIDInfo::hddStatusesChanged, this, &RAIDStatusItem::showDisks);
    }
    showVolume();
    showDisks();
}

RAIDStatusItem::~RAIDStatusItem() = default;

QString RAIDStatusItem::titleText() const { return mUi->titleLabel->text(); }
ItemCollectionView* RAIDStatusItem::disksView() const { return mUi->disksView; }

void RAIDStatusItem::showVolume()
{
    // The QPointer turns null when the record is destroyed; the labels then keep their last text.
    if (!mVolume)
        return;
    mUi->titleLabel->setText(tr("RAID volume %1").arg(mVolume->index()));
    mUi->volumeStatusLabel->setText(tr("(status code %1)").arg(mVolume->status()));
    // Each half is padded to 16 hex digits, high half first, so the identifier is always 32
    // digits: halves 0x1 and 0xAB end in "1" and "AB" after their zeros.
    const QString guid = QStringLiteral("%1%2").arg(mVolume->GUIDHigh(), 16, 16, QLatin1Char('0')).arg(mVolume->GUIDLow(), 16, 16, QLatin1Char('0')).toUpper();
    mUi->detailsLabel->setText(tr("Disks: %1    Chunks: %2 of %3    Identifier: %4")
                                   .arg(mVolume->hddCount())
                                   .arg(mVolume->chunksCount())
                                   .arg(mVolume->chunkSize())
                                   .arg(guid));
}

void RAIDStatusItem::showDisks()
{
    if (mVolume)
        mUi->disksView->setContent(mVolume->hddStatuses());
}
