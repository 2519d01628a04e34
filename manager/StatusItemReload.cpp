#include "StatusItemReload.h"

#include "AppleEvents.h"
#include "ServiceMessaging.h"
#include "ZVTrace.h"
#include "ZervaApplications.h"

void sendAppleEventReloadStatusItemMenu(const QString& deviceId)
{
    ZVTrace("Sending apple event");
    const platform::AppleEvent event { "XRsi", "XRrd", { { "XRsn", toDispatcherText(deviceId) } } };
    platform::sendAppleEvent(zerva::kStatusItemBundleIdentifier, event);
}
