#include "ManagerLink.h"

#include "AppleEvents.h"
#include "ApplicationBundles.h"
#include "ZVFoundationUtilities.h"
#include "ZVTrace.h"
#include "ZervaApplications.h"

#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

ManagerLink::ManagerLink(QObject* parent)
    : QObject(parent)
    , mRetry(new QTimer(this))
{
    mRetry->setInterval(std::chrono::milliseconds(200));
    connect(mRetry, &QTimer::timeout, this, [this] {
        if (sendPending() || --mTriesLeft <= 0)
            mRetry->stop();
    });
}

void ManagerLink::setRetry(std::chrono::milliseconds interval, std::chrono::milliseconds total)
{
    mRetry->setInterval(interval);
    mMaximumTries = interval.count() > 0 ? int(total.count() / interval.count()) : 0;
}

bool ManagerLink::managerIsRunning()
{
    const std::string path = platform::appleEventSocketPath(zerva::kManagerBundleIdentifier);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A datagram socket connects only to a name someone has bound.
    const bool bound = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

void ManagerLink::openManager()
{
    if (managerIsRunning())
        return;
    if (!platform::launchApplication(zerva::kManagerBundleIdentifier))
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
    return platform::sendAppleEvent(zerva::kManagerBundleIdentifier, event);
}

bool ManagerLink::quitManager()
{
    return ZVQuitApplication(zerva::kManagerExecutableName);
}
