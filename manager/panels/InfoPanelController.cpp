/*
 * Fills one drive's information page from two sources: the Device object, whose change signals
 * rewrite the name, model, serial and connection, and the device service, whose answers come back
 * later through the panel's forwarder. Opening the page, a volume mount and the constructor start
 * the same two capacity questions, and each usable answer goes through a string setter that stores
 * the text, redraws the labels and signals. mEditing keeps model updates from overwriting a name
 * being typed and decides whether an end of editing is sent. The forwarder must exist before the
 * first question, because sendToDevice sends nothing without one.
 */
#include "InfoPanelController.h"

#include "ui_InfoView.h"

#include "manager/views/AccountTextValidator.h"
#include "manager/views/EditingEndWatcher.h"
#include "manager/AppController.h"
#include "platform/AppleEvents.h"
#include "Models/Device.h"
#include "Controllers/DeviceArrayController.h"
#include "manager/DeviceControllerKZR.h"
#include "Models/DeviceReply.h"
#include "manager/MainWindowController.h"
#include "platform/qt/MountWatcher.h"
#include "manager/PanelIds.h"
#include "manager/StatusItemReload.h"
#include "Models/ServiceMessaging.h"
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/ZVVolumeUtilities.h"
#include "platform/ZervaApplications.h"

#include <QEvent>

#include <cstdint>

namespace {

// Only the rename answer states its own rule for the code, where nonzero means success, and its
// own error text; the two capacity formats keep the defaults.
constexpr ReplyFormat kSetNameReply { "Command_SetDeviceName_Result", 1, ReplyCode::NonzeroIsSuccess,
                                      "Device name change error" };
constexpr ReplyFormat kSizeReply { "Command_GetDeviceSize_Result", 1 };
constexpr ReplyFormat kDiskNumberReply { "Command_GetDiskNumber_Result", 1 };

}  // namespace

InfoPanelController::InfoPanelController(DeviceController* controller, QObject* parent)
    : PanelController(controller, PanelIds::kInfo, parent)
    , mUi(std::make_unique<Ui::InfoView>())
    , mMounts(new MountWatcher(this))
    , mTotalCapacity(QStringLiteral("- *"))
    , mFormatedCapacity(QStringLiteral("-"))
    , mFreeCapacity(QStringLiteral("-"))
    , mUsedCapacity(QStringLiteral("-"))
{
    // The form is laid out before anything else, since every later step reaches into its widgets.
    mUi->setupUi(view());
    mUi->changeNamePI->hide();
    QLineEdit* field = mUi->deviceNameField;
    field->setValidator(new AccountTextValidator(field));
    field->installEventFilter(this);
    // Qt emits textEdited for typing but not for setText, so showDeviceFields can fill the field
    // without marking it as being edited.
    connect(field, &QLineEdit::textEdited, this, [this] { mEditing = true; });
    // Sending clears mEditing, so after Return has sent the name, moving the focus away sends
    // nothing more unless the field was typed in or entered again in between.
    connect(new EditingEndWatcher(field), &EditingEndWatcher::editingEnded, this, [this] {
        if (mEditing)
            controlTextDidEndEditing();
    });
    connect(mUi->diskUtilityButton, &QPushButton::clicked, this, &InfoPanelController::clickReformat);
    connect(mUi->encryptionButton, &QPushButton::clicked, this, &InfoPanelController::openEncrytpion);

    // One slot serves the four signals and rereads all the fields, so it does not matter which of
    // them changed.
    if (Device* device = controller ? controller->mDevice() : nullptr) {
        for (auto changed : { &Device::nameChanged, &Device::modelChanged, &Device::serialChanged, &Device::connectionChanged })
            connect(device, changed, this, &InfoPanelController::showDeviceFields);
    }
    // The encryption button depends on which panels are shown, so a new panel list has to refresh
    // it even when no capacity changed.
    if (auto* panels = qobject_cast<DeviceControllerKZR*>(controller))
        connect(panels, &DeviceControllerKZR::mPanelsToDisplayChanged, this, &InfoPanelController::showCapacityFields);
    showDeviceFields();
    showCapacityFields();

    // The order counts here: the forwarder first, because a question sent earlier would be
    // dropped, then the mount signal, and only then the first reading, which starts the watcher.
    createForwarder(QString::fromLatin1(kForwarderName));
    connect(mMounts, &MountWatcher::volumeMounted, this, &InfoPanelController::updateCapacityFields);
    updateCapacityFields();
}

InfoPanelController::~InfoPanelController()
{
    // The field lives in the view and may already be gone with it, hence the check. Otherwise the
    // field outlives this class's own members, because the base destructor deletes the view
    // afterwards.
    if (view())
        mUi->deviceNameField->removeEventFilter(this);
}

QLineEdit* InfoPanelController::deviceNameField() const { return mUi->deviceNameField; }
QProgressBar* InfoPanelController::changeNamePI() const { return mUi->changeNamePI; }

void InfoPanelController::displayContents()
{
    updateCapacityFields();
}

// Runs on each signalled change of the drive and once at creation. Without a drive or a view it
// leaves the widgets as they are.
void InfoPanelController::showDeviceFields()
{
    const Device* device = mDeviceController() ? mDeviceController()->mDevice() : nullptr;
    if (!device || !view())
        return;
    // A name half typed stays in place while the drive reports changes. Once editing has ended,
    // the next change of the drive puts its own name back in the field.
    if (!mEditing)
        mUi->deviceNameField->setText(device->name());
    mUi->deviceNameField->setEnabled(device->nameIsEditable());
    mUi->modelValue->setText(device->model());
    mUi->serialValue->setText(device->serial());
    mUi->connectionValue->setText(device->connection());
}

// Copies the four stored strings to the labels and judges the encryption button again, so the
// setters and a changed panel list can share it.
void InfoPanelController::showCapacityFields()
{
    if (!view())
        return;
    mUi->totalCapacityValue->setText(mTotalCapacity);
    mUi->formatedCapacityValue->setText(mFormatedCapacity);
    mUi->freeCapacityValue->setText(mFreeCapacity);
    mUi->usedCapacityValue->setText(mUsedCapacity);
    mUi->encryptionButton->setEnabled(securityTabIndex() >= 0);
}

bool InfoPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // Focus alone counts as editing, which is why leaving an unchanged field still sends the name.
    // The event is only observed: the inherited filter returns false and the field handles it as
    // usual.
    if (watched == mUi->deviceNameField && event->type() == QEvent::FocusIn)
        mEditing = true;
    return PanelController::eventFilter(watched, event);
}

// --- Renaming ---

void InfoPanelController::controlTextDidEndEditing()
{
    // Cleared before sending, so that a name reported by the drive from now on may replace the
    // typed text.
    mEditing = false;
    setIsWaitingForChangeNameResult(true);
    mUi->changeNamePI->show();
    sendToDevice(QStringLiteral("Command_SetDeviceName"), { mUi->deviceNameField->text() });
}

void InfoPanelController::Command_SetDeviceName_Result(const QStringList& arguments)
{
    // The waiting state ends before the answer is judged, so a refused rename also hides the
    // indicator. The field is not rewritten here; that happens when the drive signals a change.
    mUi->changeNamePI->hide();
    setIsWaitingForChangeNameResult(false);
    DeviceReply(kSetNameReply, arguments);
}

// --- Capacity ---

void InfoPanelController::updateCapacityFields()
{
    // A mount seen by the watcher calls this method again, so both answers are asked for anew with
    // each volume that appears.
    mMounts->start();
    sendToDevice(QStringLiteral("Command_GetDeviceSize"));
    sendToDevice(QStringLiteral("Command_GetDiskNumber"));
}

void InfoPanelController::Command_GetDeviceSize_Result(const QStringList& arguments)
{
    ZVLog("%s", qPrintable(arguments.join(QLatin1String(", "))));
    const DeviceReply reply(kSizeReply, arguments);
    if (!reply.succeeded())
        return;
    // Read as 64 bits because a drive's byte count exceeds a 32-bit int from 2,147,483,648 bytes
    // on. Zero or a negative number leaves the earlier texts standing.
    const long long bytes = longLongValue(reply.at(0));
    if (bytes <= 0)
        return;
    ZVTrace("Get size result : %lli bytes (= %lli MBytes)", bytes, bytes / 1000000);
    // The same count is shown in two bases: 2,000,000,000,000 bytes divided four times by 1000
    // gives 2, and divided four times by 1024 gives about 1.82.
    setTotalCapacityString(ZVReadableSizeWithOptions(quint64(bytes), 1000, 8, true));
    setFormatedCapacityString(ZVReadableSizeWithOptions(quint64(bytes), 1024, 2, true));
}

void InfoPanelController::Command_GetDiskNumber_Result(const QStringList& arguments)
{
    const DeviceReply reply(kDiskNumberReply, arguments);
    if (!reply.succeeded())
        return;
    // A failed answer, zero or a negative number stops here, so the free and used texts stay and
    // the status item is not told.
    const int diskNumber = intValue(reply.at(0));
    if (diskNumber > 0)
        updateCapacityFieldsWithDiskNumber(diskNumber);
}

// Turns the number into a BSD name, 3 giving "disk3", and adds up the free and total bytes of its
// mount points.
void InfoPanelController::updateCapacityFieldsWithDiskNumber(int diskNumber)
{
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    for (const std::string& volume : ZVMountPointsFromBSDName("disk" + std::to_string(diskNumber))) {
        freeBytes += ZVFreeBytesForVolume(volume);
        totalBytes += ZVTotalBytesForVolume(volume);
    }
    // The subtraction is unsigned: with 100 total and 120 free it would wrap to a huge number, so
    // used space becomes 0 instead.
    const std::uint64_t usedBytes = totalBytes > freeBytes ? totalBytes - freeBytes : 0;
    // Two zeros mean that no volume gave a size, for instance because none is mounted, and the
    // earlier texts are kept. The event below is sent even then.
    if (freeBytes != 0 || usedBytes != 0) {
        setFreeCapacityString(ZVReadableSizeWithOptions(freeBytes, 1024, 2, true));
        setUsedCapacityString(ZVReadableSizeWithOptions(usedBytes, 1024, 2, true));
    }
    sendVolumesRefreshedEvent();
}

void InfoPanelController::sendVolumesRefreshedEvent()
{
    if (mDeviceController())
        ::sendAppleEventReloadStatusItemMenu(mDeviceController()->deviceId());
}

// --- Shortcuts ---

void InfoPanelController::clickReformat()
{
    ZVOpenDiskUtility();
}

// The result is a position in mPanelsToDisplay, which openEncrytpion hands on as a tab index, so
// that list must be in tab order. With the information panel first and a security panel second it
// is 1.
int InfoPanelController::securityTabIndex() const
{
    const auto* controller = qobject_cast<DeviceControllerKZR*>(mDeviceController());
    if (!controller)
        return -1;
    const QList<PanelController*> shown = controller->mPanelsToDisplay();
    for (int index = 0; index < shown.size(); ++index) {
        if (PanelIds::isSecurityPanel(shown.at(index)->mPanelId()))
            return index;
    }
    return -1;
}

void InfoPanelController::openEncrytpion()
{
    const int index = securityTabIndex();
    // Walks from the drive's controller through the device list to the application and its main
    // window. A missing link or a missing security panel makes the click do nothing.
    DeviceArrayController* list = mDeviceController() ? mDeviceController()->mDeviceArrayController() : nullptr;
    auto* application = list ? qobject_cast<AppController*>(list->applicationController()) : nullptr;
    if (index < 0 || !application || !application->mMainWindowController())
        return;
    application->mMainWindowController()->selectTabViewAtIndex(index);
}

// --- Properties ---

void InfoPanelController::setTotalCapacityString(const QString& text)
{
    // Callers pass the text without the mark. Passing back what the getter returned would add a
    // second one, turning "2TB *" into "2TB * *".
    mTotalCapacity = text + QStringLiteral(" *");
    showCapacityFields();
    emit totalCapacityStringChanged();
}

void InfoPanelController::setFormatedCapacityString(const QString& text)
{
    mFormatedCapacity = text;
    showCapacityFields();
    emit formatedCapacityStringChanged();
}

void InfoPanelController::setFreeCapacityString(const QString& text)
{
    mFreeCapacity = text;
    showCapacityFields();
    emit freeCapacityStringChanged();
}

void InfoPanelController::setUsedCapacityString(const QString& text)
{
    mUsedCapacity = text;
    showCapacityFields();
    emit usedCapacityStringChanged();
}

void InfoPanelController::setIsWaitingForChangeNameResult(bool waiting)
{
    // Signals only a real change, unlike the capacity setters, which signal on each call even when
    // the text is the same.
    if (waiting == mWaitingForName)
        return;
    mWaitingForName = waiting;
    emit isWaitingForChangeNameResultChanged();
}
