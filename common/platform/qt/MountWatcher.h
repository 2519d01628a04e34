#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;

// Tells when the mount table changes: watches the folder of the mount table (MountTable.h), which
// its keepers replace as a whole, and emits tableChanged() for every change there, and
// volumeMounted() once for every change that brings a mount point not listed before (unmounts
// alone emit only tableChanged()). Main thread only.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(QObject* parent = nullptr);

    // Starts watching once the table's folder exists and counts (MountTable::tableFolderCounts);
    // later calls retry until it does. The volumes mounted at the first successful call are the
    // ones already known.
    void start();
    bool isWatching() const;

signals:
    void tableChanged();
    void volumeMounted();

private:
    void tableFolderChanged();
    static QSet<QString> mountPoints();

    QFileSystemWatcher* mWatcher = nullptr;
    QSet<QString> mKnown;
};
