/*
 * Registers for the device service's notifications, keeps a controller for each announced drive
 * and publishes the drives that become available. Control starts with a repeating timer; the first
 * answer ends it and triggers the request for the present drives, whose announcements then create
 * controllers. mControllers owns the controllers, while mAllDevices holds plain pointers to the
 * published ones, so a controller must leave the model before it is deleted. Broadcasts and
 * selection work on the model alone. Selection changes made by this class go through selectRow,
 * with mSelecting holding back the duplicate signal.
 */
#include "DeviceArrayController.h"

#include "Models/AlertsCapableDevice.h"
#include "DelegateDispatcherObject.h"
#include "Models/Device.h"
#include "DeviceController.h"
#include "DeviceListModel.h"
#include "Models/EncryptionCapableDevice.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/PreferredLanguage.h"
#include "Models/ServiceMessaging.h"
#include "ZVMacUtilities/ZVTrace.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kRegistrationIntervalMs = 500;

// Keys of the alert texts sent at start, and the words whose translation is sent.
struct Translation {
    const char* key;
    const char* word;
};
// The first text identifies the entry and the second is what gets translated; they differ for
// "Ok", which is sent with the translation of "Normal". The macro only marks the words for
// translation, so tr() is applied when sending.
const Translation kTranslations[] = {
    { "%s notification", QT_TRANSLATE_NOOP("DeviceArrayController", "%s notification") },
    { "Overheating", QT_TRANSLATE_NOOP("DeviceArrayController", "Overheating") },
    { "Ok", QT_TRANSLATE_NOOP("DeviceArrayController", "Normal") },
    { "Not used", QT_TRANSLATE_NOOP("DeviceArrayController", "Not used") },
    { "Synchronizing", QT_TRANSLATE_NOOP("DeviceArrayController", "Synchronizing") },
    { "Failing", QT_TRANSLATE_NOOP("DeviceArrayController", "Failing") },
};

// The published drives that have the capability Interface, in order.
template <typename Interface>
QList<Interface*> capableDrives(const QList<DeviceController*>& published)
{
    QList<Interface*> drives;
    for (DeviceController* controller : published) {
        // The cast yields null for a drive without the capability and also for a null device, so
        // both are skipped.
        if (auto* drive = qobject_cast<Interface*>(controller->mDevice()))
            drives.append(drive);
    }
    return drives;
}

}  // namespace

DeviceArrayController::DeviceArrayController(QObject* parent)
    : QObject(parent)
    , mAllDevices(new DeviceListModel(this))
    , mSelection(new QItemSelectionModel(mAllDevices, this))
    , mControllerFactory(defaultControllerFactory())
{
    connect(mSelection, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!mSelecting)
            emit selectedObjectsChanged();
    });
}

DeviceArrayController::~DeviceArrayController()
{
    delete mSetNotificationTimer;
    mSetNotificationTimer = nullptr;
    // The receiver goes first: it deregisters from the service while the root can still send.
    mTestObject.reset();
    // The connection is cut and the row withdrawn while the controller still exists, since
    // removeAll reads its device.
    for (const auto& controller : mControllers) {
        disconnect(controller.get(), nullptr, this, nullptr);
        mAllDevices->removeAll(controller.get());
    }
    // The drives' forwarders leave the root with their drives.
    mControllers.clear();
}

void DeviceArrayController::start()
{
    DispatcherRoot* root = DispatcherRoot::getInstance();
    if (!mTestObject) {
        mTestObject = std::make_unique<DelegateDispatcherObject>(*root);
        mTestObject->setDeviceArrayController(this);
    }
    // A repeated call makes no second receiver or timer, and after a confirmed registration no
    // timer at all, but it does send the language and texts again.
    if (!mSetNotificationTimer && !mIsDelegate) {
        mSetNotificationTimer = new QTimer(this);
        mSetNotificationTimer->setInterval(kRegistrationIntervalMs);
        connect(mSetNotificationTimer, &QTimer::timeout, this, &DeviceArrayController::fireTimer);
        mSetNotificationTimer->start();
    }
    sendLocaleAndTranslations();
}

void DeviceArrayController::sendLocaleAndTranslations()
{
    sendToDeviceService(QString(), QString(), QStringLiteral("Command_SetLocale"),
                        { QString::fromStdString(platform::preferredLanguageCode()) });
    for (const Translation& translation : kTranslations) {
        sendToDeviceService(QString(), QString(), QStringLiteral("Command_AddTranslation"),
                            { QString::fromUtf8(translation.key), tr(translation.word) });
    }
}

QList<DeviceController*> DeviceArrayController::mDeviceControllers() const
{
    QList<DeviceController*> controllers;
    controllers.reserve(qsizetype(mControllers.size()));
    for (const auto& controller : mControllers)
        controllers.append(controller.get());
    return controllers;
}

QList<DeviceController*> DeviceArrayController::availableDevices() const
{
    return mAllDevices->controllers();
}

QList<DeviceController*> DeviceArrayController::selectedObjects() const
{
    QList<DeviceController*> selected;
    for (const QModelIndex& index : mSelection->selectedRows())
        selected.append(mAllDevices->controllerAt(index.row()));
    return selected;
}

// --- Registration ---

void DeviceArrayController::fireTimer()
{
    if (!mTestObject)
        return;
    DispatcherRoot::getInstance()->setNotificationsDelegate(mTestObject.get());
    ZVTrace("-> .......Try to register as service delegate.......");
}

void DeviceArrayController::registrationAnswered()
{
    // Answers to attempts that crossed the first answer are ignored.
    if (mIsDelegate)
        return;
    // The flag is set before the request goes out, so another answer arriving meanwhile cannot ask
    // for the drives twice.
    setIsDelegate(true);
    confirmNotification();
}

void DeviceArrayController::confirmNotification()
{
    ZVTrace("-> Service answered: asking for devices...");
    delete mSetNotificationTimer;
    mSetNotificationTimer = nullptr;
    sendToDeviceService(QStringLiteral("Object_DeviceController"),
                        mTestObject ? fromDispatcherText(mTestObject->getObjectName()) : QString(),
                        QStringLiteral("Command_SendMePresentDevices"));
}

// --- Drives ---

void DeviceArrayController::setControllerFactory(ControllerFactory factory)
{
    // An empty std::function would throw when called, so the default takes its place and
    // mControllerFactory can be called unchecked.
    mControllerFactory = factory ? std::move(factory) : defaultControllerFactory();
}

void DeviceArrayController::deviceAppearedWithId(const QString& deviceId, const QString& deviceType)
{
    ZVTrace("Device appeared : %s", deviceId.toUtf8().constData());
    // The notification carries id then type, while factories take type then id.
    std::unique_ptr<DeviceController> controller = mControllerFactory(deviceType, deviceId);
    if (!controller) {
        ZVTrace("DeviceArrayController : DeviceController couldn't be created, shouldn't happen");
        return;
    }
    DeviceController* added = controller.get();
    addDeviceController(std::move(controller));
    // Starting comes after adding, so that a drive reporting itself available during its first
    // commands is already observed and gets published.
    added->start();
}

void DeviceArrayController::addDeviceController(std::unique_ptr<DeviceController> controller)
{
    DeviceController* added = controller.get();
    mControllers.push_back(std::move(controller));
    added->setMDeviceArrayController(this);
    connect(added, &DeviceController::isAvailableChanged, this,
            [this, added](bool oldValue, bool newValue) { availabilityChanged(added, oldValue, newValue); });
}

void DeviceArrayController::removeDeviceController(DeviceController* controller)
{
    const auto found = std::find_if(mControllers.begin(), mControllers.end(),
                                    [controller](const auto& owned) { return owned.get() == controller; });
    if (found == mControllers.end())
        return;
    // The connections still stand at this point, so observers hear of the change;
    // availabilityChanged ignores it because the controller is no longer available.
    controller->setIsAvailable(false);
    disconnect(controller, nullptr, this, nullptr);
    mAllDevices->removeAll(controller);
    // The controller is moved out so that it dies at the end of the function, after mControllers
    // has dropped its entry; code running during its destruction finds no trace of it in the list.
    std::unique_ptr<DeviceController> removed = std::move(*found);
    mControllers.erase(found);
}

void DeviceArrayController::availabilityChanged(DeviceController* controller, bool oldValue, bool newValue)
{
    // The signal also comes for unchanged values: false to true publishes the drive, true to true
    // is dropped and so adds no second row, and true to false leaves the row in place until the
    // drive is removed.
    if (oldValue == newValue || !controller->isAvailable())
        return;
    ZVLog("Device is now available : %s", controller->deviceId().toUtf8().constData());
    // The row exists before either signal goes out, so handlers find the drive in
    // availableDevices().
    mAllDevices->append(controller);
    emit availableDevicesChanged();
    emit deviceAppeared(controller);
}

void DeviceArrayController::deviceDisappeared(const QString& deviceId)
{
    ZVTrace("############ DEVICE DISAPPEARED : %s #############", deviceId.toUtf8().constData());
    DeviceController* gone = nullptr;
    for (const auto& controller : mControllers) {
        if (controller->deviceId() == deviceId) {
            gone = controller.get();
            break;
        }
    }
    if (gone) {
        // The row goes first, so views stop showing the drive before its panels are released; the
        // removeAll in removeDeviceController then finds nothing.
        mAllDevices->removeAll(gone);
        gone->releasePanels();
        removeDeviceController(gone);
    } else {
        ZVTrace("Disapearing device not found : Should not happen");
    }
    emit availableDevicesChanged();
}

// --- Broadcasts ---

void DeviceArrayController::lockStatusChanged()
{
    ZVTrace("Lock status changed");
    for (EncryptionCapableDevice* drive : capableDrives<EncryptionCapableDevice>(availableDevices()))
        drive->updateLockedState();
}

void DeviceArrayController::userListChanged()
{
    ZVTrace("User list changed");
    for (EncryptionCapableDevice* drive : capableDrives<EncryptionCapableDevice>(availableDevices()))
        drive->updateUserList();
}

void DeviceArrayController::deviceNameChanged()
{
    ZVTrace("Device name changed");
    for (DeviceController* controller : availableDevices()) {
        if (Device* device = controller->mDevice())
            device->updateDeviceName();
    }
}

void DeviceArrayController::updateAlerts()
{
    ZVTrace("Updating Alerts");
    for (AlertsCapableDevice* drive : capableDrives<AlertsCapableDevice>(availableDevices())) {
        if (drive->alertsEnabled())
            drive->updateAlerts(false);
    }
}

// --- Selection ---

void DeviceArrayController::selectRow(int row)
{
    // The selection model's own signal is muted so that a call ends in one selectedObjectsChanged,
    // even when the selection stays the same.
    mSelecting = true;
    if (row < 0) {
        mSelection->clear();
    } else {
        const QModelIndex index = mAllDevices->index(row);
        mSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    mSelecting = false;
    emit selectedObjectsChanged();
}

void DeviceArrayController::selectDeviceAtIndex(int row)
{
    // With three rows, 0 to 2 pass and 3 is refused. A negative row must stop here, because
    // selectRow would take it as a request to clear.
    if (row < 0 || row >= mAllDevices->rowCount()) {
        ZVTrace("DeviceArrayController : no device at row %d", row);
        return;
    }
    selectRow(row);
}

void DeviceArrayController::selectDevice(DeviceController* controller)
{
    // indexOf gives -1 for a controller that is not published, which selectRow turns into an empty
    // selection.
    selectRow(int(mAllDevices->controllers().indexOf(controller)));
}

void DeviceArrayController::selectDeviceWithSerial(const QString& serial)
{
    const QList<DeviceController*> published = availableDevices();
    int match = -1;
    // The loop runs on after a match, so with equal serials in rows 0 and 2, row 2 wins.
    for (int row = 0; row < published.size(); ++row) {
        const Device* device = published.at(row)->mDevice();
        if (device && device->serial() == serial)
            match = row;
    }
    if (match >= 0)
        selectRow(match);
}
