/*
 * Turns a recognized service message into at most one call on the device list, chosen by comparing
 * the command text. The arguments are unpacked once at the top, and only the two device
 * notifications check their count. Nothing is queued: the list's method runs to its end before
 * performMessage returns.
 */
#include "DelegateDispatcherObject.h"

#include "DeviceArrayController.h"
#include "Models/ServiceMessaging.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "dispatcher/DispatcherMessage.h"

DelegateDispatcherObject::DelegateDispatcherObject(DispatcherRoot& root)
    : DispatcherObject(root, kObjectName)
{
}

DelegateDispatcherObject::~DelegateDispatcherObject() = default;

void DelegateDispatcherObject::performMessage(DispatcherMessage& message)
{
    const std::string& command = message.getCommand();
    const QStringList arguments = dispatcherArguments(message);
    // Tested after mList in both places, so without a list the count is not checked. An appearance
    // needs the id and the type, a disappearance just the id.
    const auto needs = [&](int count) { return replyHasElements(command.c_str(), arguments, count); };

    if (command == "Notification_DeviceAppeared") {
        if (mList && needs(2))
            mList->deviceAppearedWithId(arguments.at(0), arguments.at(1));
    } else if (command == "Notification_DeviceDisappeared") {
        if (mList && needs(1))
            mList->deviceDisappeared(arguments.at(0));
    } else if (command == "Notification_LockStatusChanged") {
        if (mList)
            mList->lockStatusChanged();
    } else if (command == "Notification_UserListChanged") {
        if (mList)
            mList->userListChanged();
    } else if (command == "Notification_DeviceNameChanged") {
        if (mList)
            mList->deviceNameChanged();
    } else if (command == "Notification_SendAlert") {
        if (mList)
            mList->updateAlerts();
    } else if (command == "Command_RegisterNotificationObject_Result") {
        if (mList)
            mList->registrationAnswered();
    } else {
        ZVTrace("DDO : Unrecognized command");
        // The base class handles what no branch recognized; a known command dropped for want of a
        // list does not get here.
        DispatcherObject::performMessage(message);
    }
}
