#include "ManagerLink.h"

#include "AppleEvents.h"
#include "ApplicationBundles.h"
#include "ZVTrace.h"
#include "ZervaApplications.h"

#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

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
    mRetryTotal = total;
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

int ManagerLink::quitManager()
{
    int asked = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        struct stat status {};
        if (pid == getpid() || stat(entry.path().c_str(), &status) != 0 || status.st_uid != getuid())
            continue;
        std::error_code linkError;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError || executable.filename() != zerva::kManagerExecutableName)
            continue;
        if (kill(pid, SIGTERM) == 0)
            ++asked;
    }
    return asked;
}
