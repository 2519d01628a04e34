#pragma once

#include <QColor>
#include <QVariantMap>
#include <QFrame>

#include <memory>

namespace Ui {
class RAIDDiskStatusView;
}

// The item that shows one disk of a RAID volume (a map with "index" and "status"): "Disk <index>"
// and the status text, both in the status colour, through the transformers
// "RAIDDiskStatusValueTransformer" and "RAIDDiskStatusColorValueTransformer".
class RAIDDiskStatusItem : public QFrame {
    Q_OBJECT
public:
    explicit RAIDDiskStatusItem(const QVariantMap& disk, QWidget* parent = nullptr);
    ~RAIDDiskStatusItem() override;

    QString diskText() const;
    QString statusText() const;
    QColor statusColor() const { return mColor; }

private:
    std::unique_ptr<Ui::RAIDDiskStatusView> mUi;
    QColor mColor;
};
