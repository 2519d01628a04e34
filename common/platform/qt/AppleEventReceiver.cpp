/*
 * Receives Apple events as datagrams on a Unix socket and hands them on as a Qt signal. listen()
 * prepares the folder, binds the socket, records the device and inode of its file and starts a
 * notifier; readDatagrams() then drains the socket whenever it becomes readable. Failures in
 * listen() go through fail(), which leaves the object closed so that listen() can be tried again.
 * The recorded identity lets the destructor tell its own socket file from a later one.
 */
#include "AppleEventReceiver.h"

#include "platform/PlatformLog.h"
#include "platform/PortNamespaces.h"
#include "platform/UnixSocketAddress.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Events are small; anything larger is not an event of ours.
constexpr std::size_t kMaximumDatagram = 256 * 1024;

}  // namespace

AppleEventReceiver::AppleEventReceiver(const QString& bundleIdentifier, QObject* parent)
    : QObject(parent)
    , mBundleIdentifier(bundleIdentifier)
{
    // Lets the event type travel through queued signal connections, which copy their arguments by
    // metatype.
    qRegisterMetaType<platform::AppleEvent>();
}

AppleEventReceiver::~AppleEventReceiver()
{
    if (mSocket < 0)
        return;
    // The notifier goes before the descriptor is closed; as a child object it would otherwise
    // outlive it and watch a closed number.
    delete mNotifier;
    close(mSocket);
    // Another instance may have taken the name over meanwhile; its socket stays.
    struct stat status {};
    const QByteArray path = mPath.toLocal8Bit();
    if (lstat(path.constData(), &status) == 0 && status.st_dev == mDevice && status.st_ino == mInode)
        unlink(path.constData());
}

bool AppleEventReceiver::fail(const QString& reason)
{
    mError = reason;
    platform::logTrace("Apple event receiver not ready: %s", reason.toLocal8Bit().constData());
    if (mSocket >= 0) {
        close(mSocket);
        // Back to -1, so isListening() answers false and the destructor leaves the path alone.
        mSocket = -1;
    }
    return false;
}

bool AppleEventReceiver::listen()
{
    if (mSocket >= 0)
        return true;
    // The folder first: where the socket goes depends on the folder that is made.
    std::string problem;
    const std::string folder = platform::prepareUserNamespaceFolder(problem);
    const std::string path = platform::appleEventSocketPath(mBundleIdentifier.toStdString());
    if (path.empty())
        return fail(QStringLiteral("no socket path for \"%1\"").arg(mBundleIdentifier));
    mPath = QString::fromStdString(path);
    // The socket path must lie directly in the folder just prepared; a path elsewhere would bypass
    // the checks made on that folder.
    if (folder.empty() || folder != path.substr(0, path.find_last_of('/')))
        return fail(QStringLiteral("folder unusable: %1").arg(QString::fromStdString(problem)));

    const platform::UnixSocketAddress address(path);
    if (!address.isValid())
        return fail(QString::fromStdString(address.error()));
    mSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mSocket < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    // bind() fails on a name that exists, so a leftover socket goes first. A missing file is the
    // normal case and is not logged.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        platform::logTrace("Apple event receiver: couldn't remove the old socket (%s)", strerror(errno));
    // Owner-only from the start: nobody else can send before the mode is set.
    const mode_t oldMask = umask(077);
    const int bound = bind(mSocket, address.get(), address.length());
    // Kept at once, before later calls can overwrite errno.
    const int bindError = errno;
    umask(oldMask);
    if (bound != 0)
        return fail(QString::fromLocal8Bit(strerror(bindError)));
    struct stat status {};
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &status) != 0) {
        // Read before unlink(), which may change errno.
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        unlink(path.c_str());
        return fail(reason);
    }
    mDevice = status.st_dev;
    mInode = status.st_ino;
    mNotifier = new QSocketNotifier(mSocket, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &AppleEventReceiver::readDatagrams);
    return true;
}

void AppleEventReceiver::readDatagrams()
{
    std::vector<char> buffer(kMaximumDatagram);
    for (;;) {
        // With MSG_TRUNC, recv() returns the datagram's full length even when the buffer is
        // shorter. A datagram of 300000 bytes gives 300000, above the 262144 of the buffer, and is
        // dropped instead of being decoded cut short.
        const ssize_t length = recv(mSocket, buffer.data(), buffer.size(), MSG_TRUNC);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return;  // EAGAIN: nothing more for now
        }
        if (static_cast<std::size_t>(length) > buffer.size()) {
            platform::logTrace("Apple event dropped: %zd bytes is too large", length);
            continue;
        }
        const auto event = platform::decodeAppleEvent(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        if (!event) {
            platform::logTrace("Apple event dropped: not an event");
            continue;
        }
        emit eventReceived(*event);
    }
}

// Parameters appear in the container's own order. A value that is not a string is fetched as
// std::int32_t, and std::get throws if it holds another type.
QString describeAppleEvent(const platform::AppleEvent& event)
{
    QString text = QStringLiteral("'%1'/'%2'").arg(QString::fromStdString(event.eventClass),
                                                   QString::fromStdString(event.eventId));
    for (const auto& [code, value] : event.parameters) {
        text += QStringLiteral(" '%1'=").arg(QString::fromStdString(code));
        if (const auto* string = std::get_if<std::string>(&value))
            text += QString::fromStdString(*string);
        else
            text += QString::number(std::get<std::int32_t>(value));
    }
    return text;
}
