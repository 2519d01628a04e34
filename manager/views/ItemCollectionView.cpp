/*
 * Keeps mItems and the box layout in step, so that an item's position in the list is also its
 * index in the layout.
 */
#include "ItemCollectionView.h"

#include <QBoxLayout>

ItemCollectionView::ItemCollectionView(QWidget* parent)
    : QWidget(parent)
    , mLayout(new QBoxLayout(QBoxLayout::TopToBottom, this))
{
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(6);
    // The stretch stays last and takes the spare room, so the items pack together at the start.
    mLayout->addStretch();
}

void ItemCollectionView::setOrientation(Qt::Orientation orientation)
{
    mLayout->setDirection(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ItemCollectionView::setContent(const QVariantList& objects)
{
    // Deleting a widget also takes it out of the layout, which leaves just the stretch.
    qDeleteAll(mItems);
    mItems.clear();
    if (!mFactory)
        return;
    for (const QVariant& object : objects) {
        if (QWidget* item = mFactory(object)) {
            mLayout->insertWidget(int(mItems.size()), item);
            mItems << item;
        }
    }
}
