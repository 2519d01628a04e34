/*
 * Turns events from outside the menu into calls on the status menu's controller: Apple events,
 * session notices and the end of the application. handleEvent looks the drive up and acts at once,
 * or keeps the identifier until availableDevicesChanged finds the drive. The menu controller and
 * the drive list are held through QPointer and tested before use, because either may be destroyed
 * before this object.
 */
#include "StatusItemAppController.h"

#include "Controllers/DeviceArrayController.h"
#include "Controllers/DeviceController.h"
#include "Models/Device.h"
#include "StatusItemController.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/PreferenceDomain.h"
#include "platform/qt/AppleEventReceiver.h"
#include "platform/qt/SessionWatcher.h"

StatusItemAppController::StatusItemAppController(StatusItemController* statusItem, DeviceArrayController* list,
                                                 QObject* parent)
    : QObject(parent)
    , mStatusItemController(statusItem)
    , mDeviceArrayController(list)
{
}

StatusItemAppController::~StatusItemAppController() = default;

void StatusItemAppController::startTracing()
{
    ZVGetLogFileName("ZervaDrivestead");
    ZVTakePlatformLog();
    platform::PreferenceDomain domain("com.zerva.drivestead", platform::PreferenceUser::Any);
    // An absent preference leaves the trace switch untouched instead of turning it off.
    const auto value = domain.valuePlist("KZREnableLogs");
    if (value)
        ZVEnableTrace(platform::plistBoolValue(value.get(), false));
}

void StatusItemAppController::applicationDidFinishLaunching(SessionWatcher* watcher, AppleEventReceiver* receiver)
{
    if (watcher) {
        // Connected before start(), so that an early notice finds its handler.
        connect(watcher, &SessionWatcher::sessionDidResignActive, this, &StatusItemAppController::switchHandler);
        connect(watcher, &SessionWatcher::willSleep, this, &StatusItemAppController::switchHandler);
        connect(watcher, &SessionWatcher::willPowerOff, this, &StatusItemAppController::switchHandler);
        watcher->start();
    }
    if (receiver) {
        connect(receiver, &AppleEventReceiver::eventReceived, this, &StatusItemAppController::handleEvent);
        if (receiver->listen())
            ZVTrace("-> Status Item Apple receiver ready");
        else
            ZVLog("Apple events cannot be received: %s", qUtf8Printable(receiver->errorString()));
    }
}

// Called when the event loop is about to end; lockEveryDevice flushes its own commands and so does
// not rely on the loop to send them.
void StatusItemAppController::applicationWillTerminate()
{
    if (mStatusItemController)
        mStatusItemController->lockEveryDevice();
}

void StatusItemAppController::switchHandler()
{
    if (mStatusItemController)
        mStatusItemController->lockEveryDevice();
}

// Tries the device ids of the whole list before any serial number, so an id match wins even when
// an earlier drive's serial equals the identifier. Null when the list is gone or nothing matches.
DeviceController* StatusItemAppController::findController(const QString& identifier) const
{
    if (!mDeviceArrayController)
        return nullptr;
    const QList<DeviceController*> devices = mDeviceArrayController->availableDevices();
    for (DeviceController* controller : devices) {
        if (controller->mDevice() && controller->deviceId() == identifier)
            return controller;
    }
    for (DeviceController* controller : devices) {
        if (controller->mDevice() && controller->mDevice()->serial() == identifier)
            return controller;
    }
    return nullptr;
}

void StatusItemAppController::handleEvent(const platform::AppleEvent& event)
{
    ZVTrace("Apple event caught : %s", qUtf8Printable(describeAppleEvent(event)));
    if (event.eventClass != "XRsi")
        return;
    ZVTrace("Event is for me");
    const auto parameter = event.parameters.find("XRsn");
    if (parameter == event.parameters.end())
        return;
    // An 'XRsn' that holds another type, such as a number, is ignored like a missing one.
    const auto* text = std::get_if<std::string>(&parameter->second);
    if (!text)
        return;
    const QString identifier = QString::fromStdString(*text);
    DeviceController* controller = findController(identifier);
    if (controller) {
        if (event.eventId == "XRlk") {
            ZVTrace("LockUnlock right now");
            if (mStatusItemController)
                mStatusItemController->lockUnlockDevice(controller->mDevice());
        } else if (event.eventId == "XRrd") {
            ZVTrace("Fromating ended, update User List");
            // The identifier only has to name an available drive; the refresh then covers the
            // whole list.
            mDeviceArrayController->userListChanged();
            if (mStatusItemController)
                mStatusItemController->reloadDevices();
        }
        return;
    }
    // Only a lock request is kept for later; a refresh request for a drive that is not available
    // is dropped.
    if (event.eventId != "XRlk")
        return;
    ZVTrace("store serial for later unlock");
    mAETempSerial = identifier;
    // mWaiting keeps the signal from being connected a second time, which would run the handler
    // twice for one change. A later request just replaces the identifier.
    if (!mWaiting && mDeviceArrayController) {
        mWaiting = true;
        connect(mDeviceArrayController, &DeviceArrayController::availableDevicesChanged, this,
                &StatusItemAppController::availableDevicesChanged);
    }
}

void StatusItemAppController::availableDevicesChanged()
{
    ZVTrace("Ready to handle apple event");
    DeviceController* controller = findController(mAETempSerial);
    // The list changed for some other drive, so the request goes on waiting.
    if (!controller)
        return;
    ZVTrace("lock unlock serial : %s", qUtf8Printable(mAETempSerial));
    // The wait ends before the request is served, so that later changes of the list do not lock or
    // unlock the drive again.
    mWaiting = false;
    disconnect(mDeviceArrayController, &DeviceArrayController::availableDevicesChanged, this,
               &StatusItemAppController::availableDevicesChanged);
    if (mStatusItemController)
        mStatusItemController->lockUnlockDevice(controller->mDevice());
}
