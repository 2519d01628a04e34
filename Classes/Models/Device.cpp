/*
 * Asks a drive for its basic data and fills the observable fields from the replies. A handler that
 * counts towards availability stores its data through the setters, raises its own flag and has
 * availability evaluated again. While mIsInFirstInit holds, the name, features and events handlers
 * also send the next question, so the same handlers serve later single refreshes without
 * restarting the chain. Name and model changes also lead to a new choice of pictures.
 */
#include "Device.h"

#include "DeviceReply.h"
#include "ObservableField.h"
#include "ProductPictures.h"
#include "ServiceMessaging.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "ZVMacUtilities/qt/RVReflectedImage.h"
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "dispatcher/DispatcherRoot.h"
#include "dispatcher/qt/ForwarderDispatcherObject.h"
#include "platform/SystemLog.h"

using observable_field::store;

namespace {

constexpr ReplyFormat kNameReply { "Command_GetDeviceName_Result", 1 };
// Six elements, because the handler reads up to index 5.
constexpr ReplyFormat kInfoReply { "Command_GetDeviceInfo_Result", 6 };
constexpr ReplyFormat kDiskNumberReply { "Command_GetDiskNumber_Result", 1 };
constexpr ReplyFormat kButtonStateReply { "Command_GetDeviceButtonState_Result", 1 };

// Models reported in a short form, and the names they are stored under.
QString normalisedModel(const QString& model)
{
    // Only the whole text matches, so a name already in its long form passes through unchanged.
    if (model == QLatin1String("kyro E"))
        return QStringLiteral("kyro Enterprise");
    if (model == QLatin1String("Duvo E"))
        return QStringLiteral("Duvo Enterprise");
    if (model == QLatin1String("Quavo E"))
        return QStringLiteral("Quavo Enterprise");
    return model;
}

}  // namespace

Device::Device(const QString& deviceId, DeviceController* controller, QObject* parent)
    : QObject(parent)
    , mDeviceId(deviceId)
    , mController(controller)
{
    // The id "abc" registers the forwarder as "abc_client".
    mForwarder = std::make_unique<ForwarderDispatcherObject>(
        *DispatcherRoot::getInstance(), toDispatcherText(deviceId + QStringLiteral("_client")), this);
    // Gives the drive a name and its first pictures before any reply. The name flag stays false,
    // so this placeholder does not count towards availability.
    setName(tr("Zerva Device"));
}

Device::~Device()
{
    // The forwarder leaves the client root before the device's handlers go.
    mForwarder.reset();
    // The events are also children of this device. Deleting them here takes them out of the child
    // list, so the QObject destructor does not delete them again.
    qDeleteAll(mEventList);
}

void Device::start()
{
    // The remaining questions are sent by the reply handlers: the disk number after the name, the
    // events after the features and the information after the events.
    sendCommand(QStringLiteral("Command_GetDeviceName"));
    sendCommand(QStringLiteral("Command_GetDeviceFeatures"));
    sendCommand(QStringLiteral("Command_GetDeviceButtonState"));
}

QString Device::forwarderName() const
{
    // Empty when setMForwarderDispatcherObject() was given a null pointer.
    return mForwarder ? fromDispatcherText(mForwarder->getObjectName()) : QString();
}

void Device::sendCommand(const QString& command, const QStringList& arguments)
{
    // The id and the reply name are both read at each call. After setDeviceId() commands go to the
    // new id, while replies still come to the name the forwarder was registered under.
    sendToDeviceService(mDeviceId, forwarderName(), command, arguments);
}

// --- Setters ---

void Device::setDeviceId(const QString& deviceId) { store(this, mDeviceId, deviceId, &Device::deviceIdChanged); }
void Device::setSerial(const QString& serial) { store(this, mSerial, serial, &Device::serialChanged); }
void Device::setDevicePath(const QString& devicePath) { store(this, mDevicePath, devicePath, &Device::devicePathChanged); }
void Device::setCapacity(const QString& capacity) { store(this, mCapacity, capacity, &Device::capacityChanged); }
void Device::setConnection(const QString& connection) { store(this, mConnection, connection, &Device::connectionChanged); }
void Device::setBSDName(const QString& bsdName) { store(this, mBSDName, bsdName, &Device::BSDNameChanged); }
void Device::setProductIcon(const QImage& icon) { store(this, mProductIcon, icon, &Device::productIconChanged); }
void Device::setMirroredProductIcon(const QImage& icon)
{
    store(this, mMirroredProductIcon, icon, &Device::mirroredProductIconChanged);
}
void Device::setFeatures(const QStringList& features) { store(this, mFeatures, features, &Device::featuresChanged); }

void Device::setName(const QString& name)
{
    if (store(this, mName, name, &Device::nameChanged))
        emit selfChanged();
    choosePictures();
}

void Device::setModel(const QString& model)
{
    // Normalised before the comparison, so "Duvo E" after a stored "Duvo Enterprise" is no change
    // and emits nothing.
    if (store(this, mModel, normalisedModel(model), &Device::modelChanged))
        emit selfChanged();
    choosePictures();
}

void Device::setMEvents(const QList<Event*>& events)
{
    if (events == mEventList)
        return;
    // Events in both lists survive, which lets the events handler pass the old list with new
    // entries added. The signal comes only after mEventList is replaced, so its observers never
    // read a deleted event.
    for (Event* event : std::as_const(mEventList)) {
        if (!events.contains(event))
            delete event;
    }
    mEventList = events;
    for (Event* event : std::as_const(mEventList))
        event->setParent(this);
    emit mEventsChanged();
}

void Device::setMForwarderDispatcherObject(std::unique_ptr<ForwarderDispatcherObject> forwarder)
{
    // The assignment deletes the previous forwarder; commands sent from now on name the new one as
    // their reply-to.
    mForwarder = std::move(forwarder);
}

// Replaces only the pointer; signal connections to the former controller are not touched.
void Device::setMDeviceController(DeviceController* controller) { mController = controller; }

void Device::choosePictures()
{
    QString pictureName;
    const QImage picture = ProductPictures::productPicture(mModel, mName, &pictureName);
    // Skips making the reflection again when the choice is the same. The null check lets a missing
    // icon be filled in later, and an icon set from outside stays until the chosen picture's name
    // changes.
    if (pictureName == mPictureName && !mProductIcon.isNull())
        return;
    mPictureName = pictureName;
    setProductIcon(picture);
    setMirroredProductIcon(reflectedImage(picture, 0.5f));
}

// --- Commands ---

void Device::updateDeviceName() { sendCommand(QStringLiteral("Command_GetDeviceName")); }

void Device::updateDiskNumber() { sendCommand(QStringLiteral("Command_GetDiskNumber")); }

void Device::setButtonState(bool on)
{
    sendCommand(QStringLiteral("Command_SetDeviceButtonState"), { on ? QStringLiteral("yes") : QStringLiteral("no") });
}

void Device::setIsAvailable(bool available) { emit isAvailableReported(available); }

bool Device::baseRepliesArrived() const
{
    // The button state is not among the conditions, so a drive can be available before that reply
    // arrives.
    return mIsAvailableFeatures && mIsAvailableEvents && mIsAvailableInfo && mIsAvailableName
        && mIsAvailableDiskNumber;
}

// The reply handlers call this virtual method and not setIsAvailable(), so a family's wider
// condition applies to every reply.
void Device::updateIsAvailable() { setIsAvailable(baseRepliesArrived()); }

QString Device::description() const
{
    // One arg() call with all four texts fills the places in a single pass, so a drive name
    // containing "%2" is not itself replaced.
    return tr("Name: %1 Type: %2 Capacity: %3 Connection: %4").arg(mName, mModel, mCapacity, mConnection);
}

// --- Replies ---

void Device::Command_GetDeviceName_Result(const QStringList& arguments)
{
    if (!DeviceReply(kNameReply, arguments).succeeded())
        return;
    ZVTrace("Service result Name:\t %s", platform::logQuote(arguments.at(0).toStdString()).c_str());
    setName(arguments.at(0));
    mIsAvailableName = true;
    updateIsAvailable();
    // Only during the first initialisation; a later updateDeviceName() refreshes the name alone.
    if (mIsInFirstInit)
        sendCommand(QStringLiteral("Command_GetDiskNumber"));
}

void Device::Command_GetDeviceFeatures_Result(const QStringList& arguments)
{
    ZVTrace("Service result Features:\t %i", int(arguments.size()));
    setFeatures(arguments);
    mIsAvailableFeatures = true;
    emit featuresReported(arguments);
    updateIsAvailable();
    if (mIsInFirstInit)
        sendCommand(QStringLiteral("Command_GetDeviceEvents"));
}

void Device::Command_GetDeviceEvents_Result(const QStringList& arguments)
{
    ZVTrace("Service result Events:\t %i", int(arguments.size()));
    if (!arguments.isEmpty()) {
        // New events are added to those already held: two stored events and a reply with three
        // names make five.
        QList<Event*> events = mEventList;
        for (const QString& eventName : arguments)
            events.append(new Event(eventName, QString(), this));
        setMEvents(events);
    }
    // An empty reply also counts as arrived, since a drive may have no events; otherwise it could
    // never become available.
    mIsAvailableEvents = true;
    updateIsAvailable();
    if (mIsInFirstInit)
        sendCommand(QStringLiteral("Command_GetDeviceInfo"));
}

void Device::Command_GetDeviceInfo_Result(const QStringList& arguments)
{
    // Elements 3 and 4 are required by the count but not stored.
    if (!DeviceReply(kInfoReply, arguments).succeeded())
        return;
    ZVTrace("Service result Infos:\t %i", int(arguments.size()));
    setSerial(arguments.at(0));
    setConnection(arguments.at(1));
    setModel(arguments.at(2));
    setDevicePath(arguments.at(5));
    mIsAvailableInfo = true;
    updateIsAvailable();
}

void Device::Command_GetDiskNumber_Result(const QStringList& arguments)
{
    if (!DeviceReply(kDiskNumberReply, arguments).succeeded())
        return;
    const int number = intValue(arguments.at(0));
    // A reply of "3" gives "disk3".
    if (number > 0) {
        setBSDName(QStringLiteral("disk%1").arg(number));
        ZVTrace("Service result BSD:\t %s\n", qUtf8Printable(mBSDName));
    } else if (number == 0 && mModel == QLatin1String("Torvane")) {
        // This model reports 0 until its disk is ready: ask again at once.
        sendCommand(QStringLiteral("Command_GetDiskNumber"));
    } else {
        // An empty text, not a null one: the drive has answered, but there is no usable disk
        // number.
        setBSDName(QStringLiteral(""));
        ZVTrace("Disk number not available");
    }
    // The first initialisation ends with a disk-number reply that comes after the information
    // reply. If the disk number comes first, the flag stays set and the handlers go on sending
    // their follow-up questions.
    if (mIsAvailableInfo)
        mIsInFirstInit = false;
    mIsAvailableDiskNumber = true;
    updateIsAvailable();
}

void Device::Command_GetDeviceButtonState_Result(const QStringList& arguments)
{
    if (!DeviceReply(kButtonStateReply, arguments).succeeded())
        return;
    // Any text other than "yes" is reported as off. The device keeps no copy of the state.
    emit buttonStateReported(arguments.at(0) == QLatin1String("yes"));
}

// The answer to setButtonState() changes nothing here; the button state is reported only from the
// reply to "Command_GetDeviceButtonState".
void Device::Command_SetDeviceButtonState_Result(const QStringList&) {}
