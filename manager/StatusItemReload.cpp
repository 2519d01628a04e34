/*
 * Sends the reload event to the status item's bundle identifier and drops the result of the send,
 * so callers learn nothing about delivery.
 */
#include "StatusItemReload.h"

#include "Models/ServiceMessaging.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/AppleEvents.h"
#include "platform/ZervaApplications.h"

void sendAppleEventReloadStatusItemMenu(const QString& deviceId)
{
    ZVTrace("Sending apple event");
    const platform::AppleEvent event { "XRsi", "XRrd", { { "XRsn", toDispatcherText(deviceId) } } };
    platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event);
}
