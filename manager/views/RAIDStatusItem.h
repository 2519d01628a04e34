#pragma once

#include <QPointer>
#include <QFrame>

#include <memory>

class ItemCollectionView;
class RAIDInfo;

namespace Ui {
class RAIDStatusView;
}

// The item that shows one RAID volume of a drive: its number, status code, identifier, chunk
// size and count, and one RAIDDiskStatusItem per disk. It follows every change of the record
// (the drive owns the record; a record gone leaves the item as it was).
class RAIDStatusItem : public QFrame {
    Q_OBJECT
public:
    explicit RAIDStatusItem(RAIDInfo* volume, QWidget* parent = nullptr);
    ~RAIDStatusItem() override;

    QString titleText() const;
    ItemCollectionView* disksView() const;

private:
    void showVolume();
    void showDisks();

    std::unique_ptr<Ui::RAIDStatusView> mUi;
    QPointer<RAIDInfo> mVolume;
};
