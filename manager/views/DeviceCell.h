#pragma once

#include <QStyledItemDelegate>

class Device;

// Draws one row of the main window's drive list: the picture with its reflection below it, the
// name and the second line (the model, or the USB connection label of a known product id)
// centred near the row's bottom, over the selection's gradient when the row is selected. A row
// whose drive has no name or no second line stays empty. Rows come from DeviceListModel.
class DeviceCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 132;

    explicit DeviceCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row of device in frame (view coordinates, y downwards).
    static void drawWithFrame(QPainter& painter, const QRectF& frame, const Device* device, bool highlighted);
    // The row's second line: the connection label when the device id reads as a labelled USB
    // product id, else the model.
    static QString secondLine(const Device& device);
};
