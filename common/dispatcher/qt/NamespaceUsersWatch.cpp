#include "NamespaceUsersWatch.h"

#include "platform/PortNamespaces.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <system_error>

NamespaceUsersWatch::NamespaceUsersWatch(std::function<bool(uid_t)> known, std::function<void(uid_t)> found,
                                         QObject* parent)
    : QObject(parent)
    , mKnown(std::move(known))
    , mFound(std::move(found))
    , mWatcher(new QFileSystemWatcher(this))
    , mSettle(new QTimer(this))
{
    mSettle->setSingleShot(true);
    mSettle->setInterval(kSettleMilliseconds);
    connect(mSettle, &QTimer::timeout, this, &NamespaceUsersWatch::lookForUsers);
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!mSettle->isActive())
            mSettle->start();
    });
    const platform::PortNamespaceLayout layout = platform::PortNamespaceLayout::current();
    for (const std::string& folder : { layout.portsFolder, layout.runtimeFolders }) {
        std::error_code absent;
        if (!folder.empty() && std::filesystem::is_directory(folder, absent))
            mWatcher->addPath(QString::fromStdString(folder));
    }
    lookForUsers();
}

void NamespaceUsersWatch::lookForUsers()
{
    for (const uid_t user : platform::usersWithNamespaceFolders(mKnown))
        mFound(user);
}
