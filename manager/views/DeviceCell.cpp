/*
 * Paints a drive's row from the device behind the model index. paint fetches the controller from
 * the model and clips to the row, then drawWithFrame places the highlight, two pictures and two
 * lines of text using CellPainting.
 */
#include "DeviceCell.h"

#include "CellPainting.h"
#include "Controllers/DeviceController.h"
#include "Controllers/DeviceListModel.h"
#include "Models/Device.h"
#include "UsbProductLabels.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <QPainter>

DeviceCell::DeviceCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void DeviceCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // qobject_cast answers null for a missing object or one of another class, and drawWithFrame
    // then leaves the row empty.
    const auto* controller = qobject_cast<DeviceController*>(
        index.data(DeviceListModel::ControllerRole).value<QObject*>());
    painter->save();
    // The highlight and the text rectangles reach beyond the row; clipping keeps them off the
    // neighbouring rows.
    painter->setClipRect(option.rect);
    drawWithFrame(*painter, option.rect, controller ? controller->mDevice() : nullptr,
                  option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}

QSize DeviceCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A width of 0 means the view has not given one yet, so 180 stands in.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 180, kRowHeight);
}

QString DeviceCell::secondLine(const Device& device)
{
    const QString label = usbConnectionLabel(longLongValue(device.deviceId()));
    return label.isNull() ? device.model() : label;
}

void DeviceCell::drawWithFrame(QPainter& painter, const QRectF& frame, const Device* device, bool highlighted)
{
    if (!device)
        return;
    const QString name = device->name();
    const QString second = secondLine(*device);
    // Checked before the highlight, so a selected row without these texts shows no selection
    // either.
    if (name.isNull() || second.isNull())
        return;
    const qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    if (highlighted)
        CellPainting::drawHighlight(painter, frame, 0.5);
    // Half of the 48 point picture is 24, which centres it: in a width of 180 it spans 66 to 114.
    // In a row of 132 the picture takes 3 to 51, the mirrored one follows directly from 51 to 99,
    // the name starts at 97 and the second line at 117.
    CellPainting::drawPicture(painter, device->productIcon(), x + w / 2 - 24, y + 51);
    CellPainting::drawPicture(painter, device->mirroredProductIcon(), x + w / 2 - 24, y + 99);
    CellPainting::drawLine(painter, name, QRectF(x, y + h - 35, w, h), CellPainting::systemFont(true, false),
                           Qt::AlignHCenter, highlighted);
    CellPainting::drawLine(painter, second, QRectF(x, y + h - 15, w, h), CellPainting::systemFont(false, true),
                           Qt::AlignHCenter, highlighted);
}
