#pragma once

#include <QAbstractListModel>
#include <QList>

class DeviceController;

// The published drives as a list model for views, in the order in which they became available.
// Display role: the drive's name; decoration role: its product picture; ControllerRole: the
// DeviceController (QObject*). A row's data changes follow the drive's name, model and picture.
// The list does not own the controllers.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { ControllerRole = Qt::UserRole + 1 };

    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DeviceController*>& controllers() const { return mControllers; }
    DeviceController* controllerAt(int row) const;
    // Appends a row for controller.
    void append(DeviceController* controller);
    // Removes every row of controller; the number of rows removed.
    int removeAll(DeviceController* controller);

private:
    void rowChanged(DeviceController* controller);

    QList<DeviceController*> mControllers;
};
