/*
 * Presents the published controllers as a flat list for views and refreshes a row when its device
 * reports a change. The model owns no controller; append connects to the device's signals and
 * removeAll disconnects them, so a controller must be removed before it is destroyed.
 */
#include "DeviceListModel.h"

#include "DeviceController.h"
#include "Models/Device.h"

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(mControllers.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which controllerAt gives null, so the lookup may come
    // before the check.
    DeviceController* controller = controllerAt(index.row());
    if (!index.isValid() || !controller)
        return QVariant();
    // Answered before the device is looked up, so it works for a controller without one.
    if (role == ControllerRole)
        return QVariant::fromValue<QObject*>(controller);
    const Device* device = controller->mDevice();
    if (!device)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return device->name();
    case Qt::DecorationRole:
        return device->productIcon();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ControllerRole, "controller");
    return names;
}

DeviceController* DeviceListModel::controllerAt(int row) const
{
    return row >= 0 && row < mControllers.size() ? mControllers.at(row) : nullptr;
}

void DeviceListModel::append(DeviceController* controller)
{
    const int row = int(mControllers.size());
    // First and last row are inclusive: with two rows present, the new one is announced as 2 to 2.
    beginInsertRows(QModelIndex(), row, row);
    mControllers.append(controller);
    endInsertRows();
    if (Device* device = controller->mDevice()) {
        // The controller is captured, not the row, because removals above it shift its row.
        connect(device, &Device::selfChanged, this, [this, controller] { rowChanged(controller); });
        connect(device, &Device::productIconChanged, this, [this, controller] { rowChanged(controller); });
    }
}

int DeviceListModel::removeAll(DeviceController* controller)
{
    int removed = 0;
    // Going backwards keeps the rows still to be visited in place: removing A from A, B, A takes
    // row 2, then row 0, and returns 2.
    for (int row = int(mControllers.size()) - 1; row >= 0; --row) {
        if (mControllers.at(row) != controller)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        mControllers.removeAt(row);
        endRemoveRows();
        ++removed;
    }
    if (removed && controller->mDevice())
        disconnect(controller->mDevice(), nullptr, this, nullptr);
    return removed;
}

void DeviceListModel::rowChanged(DeviceController* controller)
{
    for (int row = 0; row < mControllers.size(); ++row) {
        if (mControllers.at(row) == controller)
            emit dataChanged(index(row), index(row), { Qt::DisplayRole, Qt::DecorationRole });
    }
}
