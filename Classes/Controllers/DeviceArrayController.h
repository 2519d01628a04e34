#pragma once

#include "DeviceController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DelegateDispatcherObject;
class DeviceListModel;
class QItemSelectionModel;
class QTimer;

// The applications' list of connected drives and their link to the device service's
// notifications.
//
// start() opens the process's client root, creates the notification receiver
// "DeviceArrayDispatcherObject", starts the 0.5-second registration timer (first attempt half a
// second later) and sends the interface language and six translated alert texts. The first
// registration answer stops the timer and asks "Object_DeviceController" for the present drives
// (exactly once). Every announced drive gets a DeviceController made by the controller factory
// (an application sets its own, e.g. the manager's subclass); a controller is published in
// availableDevices() / allDevices() once its drive becomes available, with deviceAppeared() (the
// local "Notification_DeviceAppeared"), and leaves both when the service reports the drive gone. The four service broadcasts are relayed to
// the published drives that have the matching capability (qobject_cast to EncryptionCapableDevice
// or AlertsCapableDevice; every drive re-reads its name).
//
// The destructor tears down in order: the receiver (which deregisters from the service), then the
// controllers with their drives and forwarders; the client root stays, for its owner (the
// application, see ClientRootOwner) to destroy after the list. Main thread only.
class DeviceArrayController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DeviceController*> availableDevices READ availableDevices NOTIFY availableDevicesChanged)
    Q_PROPERTY(QList<DeviceController*> selectedObjects READ selectedObjects NOTIFY selectedObjectsChanged)
    Q_PROPERTY(bool isDelegate READ isDelegate WRITE setIsDelegate)

public:
    // Makes the controller of a newly announced drive from the service's type string and device
    // id; null when none can be made. Called on the main thread; the list owns the result.
    using ControllerFactory =
        std::function<std::unique_ptr<DeviceController>(const QString& deviceType, const QString& deviceId)>;
    // The factory of Controller, a DeviceController subclass made from (type string, device id).
    template <typename Controller>
    static ControllerFactory controllerFactoryOf()
    {
        return [](const QString& deviceType, const QString& deviceId) -> std::unique_ptr<DeviceController> {
            return std::make_unique<Controller>(deviceType, deviceId);
        };
    }
    // The factory of plain DeviceControllers, which the list uses until told otherwise.
    static ControllerFactory defaultControllerFactory() { return controllerFactoryOf<DeviceController>(); }

    explicit DeviceArrayController(QObject* parent = nullptr);
    ~DeviceArrayController() override;

    // The start sequence; call once, from the main thread.
    void start();

    // The factory for the drives announced from now on (an application calls it before start());
    // an empty one restores the default.
    void setControllerFactory(ControllerFactory factory);

    QObject* applicationController() const { return mApplicationController; }
    void setApplicationController(QObject* controller) { mApplicationController = controller; }

    // Every drive announced and not yet gone, in order of announcement (owned by the list).
    QList<DeviceController*> mDeviceControllers() const;
    // The published drives, in the order in which they became available.
    QList<DeviceController*> availableDevices() const;
    // The published drives as a list model, and the selection that views share with the list.
    DeviceListModel* allDevices() const { return mAllDevices; }
    QItemSelectionModel* selectionModel() const { return mSelection; }
    // The selected drives (none or one).
    QList<DeviceController*> selectedObjects() const;

    bool isDelegate() const { return mIsDelegate; }
    void setIsDelegate(bool isDelegate) { mIsDelegate = isDelegate; }
    // The notification receiver; null before start().
    DelegateDispatcherObject* notificationReceiver() const { return mTestObject.get(); }

    // Takes ownership of controller, sets its list and observes its availability.
    void addDeviceController(std::unique_ptr<DeviceController> controller);
    // Reports the controller unavailable, stops observing it and deletes it (with its drive).
    void removeDeviceController(DeviceController* controller);

    // One registration attempt (the timer's action).
    void fireTimer();
    // The receiver got "Command_RegisterNotificationObject_Result": the first one confirms.
    void registrationAnswered();
    // End of the handshake: stops the timer and sends "Command_SendMePresentDevices".
    void confirmNotification();

    // "Notification_DeviceAppeared": creates, adds and starts the drive's controller.
    void deviceAppearedWithId(const QString& deviceId, const QString& deviceType);
    // "Notification_DeviceDisappeared": unpublishes and removes the drive's controller.
    void deviceDisappeared(const QString& deviceId);
    // The four broadcasts, relayed to the published drives.
    void lockStatusChanged();
    void userListChanged();
    void deviceNameChanged();
    void updateAlerts();

    // Selects the row (replacing the selection); a row outside the list changes nothing.
    void selectDeviceAtIndex(int row);
    // Selects the published controller; one that is not published clears the selection.
    void selectDevice(DeviceController* controller);
    // Selects the last published drive with that serial number; none matching changes nothing.
    void selectDeviceWithSerial(const QString& serial);

signals:
    void availableDevicesChanged();
    void selectedObjectsChanged();
    // The local notification "Notification_DeviceAppeared": controller has just been published.
    void deviceAppeared(DeviceController* controller);

private:
    void sendLocaleAndTranslations();
    void availabilityChanged(DeviceController* controller, bool oldValue, bool newValue);
    void selectRow(int row);

    QPointer<QObject> mApplicationController;
    std::vector<std::unique_ptr<DeviceController>> mControllers;
    DeviceListModel* mAllDevices = nullptr;
    QItemSelectionModel* mSelection = nullptr;
    ControllerFactory mControllerFactory;
    QTimer* mSetNotificationTimer = nullptr;
    bool mIsDelegate = false;
    bool mSelecting = false;
    std::unique_ptr<DelegateDispatcherObject> mTestObject;
};
