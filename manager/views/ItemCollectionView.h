#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QBoxLayout;

// A list view that shows one item per object of its content, each item a widget made from an
// item form by the view's factory, laid out in a column or a row. Setting the content makes the
// items afresh (the old ones are deleted), so the view follows a list that grows and shrinks. A
// factory that answers null leaves that object without an item. Main thread only.
class ItemCollectionView : public QWidget {
    Q_OBJECT
public:
    // Makes the item widget that shows one represented object; the view takes ownership.
    using ItemFactory = std::function<QWidget*(const QVariant& representedObject)>;

    explicit ItemCollectionView(QWidget* parent = nullptr);

    void setItemFactory(ItemFactory factory) { mFactory = std::move(factory); }
    void setOrientation(Qt::Orientation orientation);
    void setContent(const QVariantList& objects);

    int itemCount() const { return int(mItems.size()); }
    // The item at a position; null outside the list.
    QWidget* itemAt(int position) const { return mItems.value(position); }

private:
    ItemFactory mFactory;
    QBoxLayout* mLayout;
    QList<QWidget*> mItems;
};
