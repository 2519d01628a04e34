/*
 * Starts the manager application and hands it the latest request by Apple event, trying again on a
 * timer while the manager cannot receive yet. Both paths share mLaunchUnderWay: a launch sets the
 * deadline, and a listening manager or a delivered event clears it. The sending path requests no
 * launch of its own, so callers open the manager first and send afterwards.
 */
#include "ManagerLink.h"

#include "ZVMacUtilities/ZVFoundationUtilities.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/AppleEvents.h"
#include "platform/ApplicationBundles.h"
#include "platform/ZervaApplications.h"

#include <QTimer>

ManagerLink::ManagerLink(QObject* parent)
    : QObject(parent)
    , mRetry(new QTimer(this))
{
    mRetry->setInterval(std::chrono::milliseconds(200));
    connect(mRetry, &QTimer::timeout, this, [this] {
        // A delivered event ends the timer without using up a try; a failed one costs one of the
        // tries left.
        if (sendPending() || --mTriesLeft <= 0)
            mRetry->stop();
    });
}

void ManagerLink::setRetry(std::chrono::milliseconds interval, std::chrono::milliseconds total)
{
    mRetry->setInterval(interval);
    mRetryTotal = total;
    // 10000 ms in steps of 200 ms gives 50 tries. A remainder is dropped, and an interval of zero
    // leaves just the immediate try.
    mMaximumTries = interval.count() > 0 ? int(total.count() / interval.count()) : 0;
}

bool ManagerLink::managerIsRunning()
{
    return platform::appleEventReceiverListens(zerva::kManagerBundleIdentifier);
}

void ManagerLink::openManager()
{
    if (managerIsRunning()) {
        mLaunchUnderWay = QDeadlineTimer();
        return;
    }
    // The manager started before is not receiving yet: the request waits for it.
    if (!mLaunchUnderWay.hasExpired())
        return;
    if (platform::launchApplication(zerva::kManagerBundleIdentifier))
        mLaunchUnderWay = QDeadlineTimer(mRetryTotal);
    else
        ZVTrace("Zerva Drivestead could not be launched");
}

void ManagerLink::sendEventWithDeviceSerial(const QString& serial, int tabIndex)
{
    mSerial = serial;
    mTabIndex = tabIndex;
    mRetry->stop();
    if (sendPending())
        return;
    mTriesLeft = mMaximumTries;
    if (mTriesLeft > 0)
        mRetry->start();
}

bool ManagerLink::sendPending()
{
    platform::AppleEvent event { "KZRc", "Mgui", {} };
    event.parameters["XRsn"] = mSerial.toStdString();
    event.parameters["tabi"] = std::int32_t(mTabIndex);
    if (!platform::sendAppleEvent(zerva::kManagerBundleIdentifier, event))
        return false;
    mLaunchUnderWay = QDeadlineTimer();  // a manager receives: no launch is awaited any more
    return true;
}

bool ManagerLink::quitManager()
{
    return ZVQuitApplication(zerva::kManagerExecutableName);
}
