#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;

// Tells when a file that its writers replace as a whole (a temporary file renamed over it, as
// preference files are written) appears, changes or goes. Watches the file's folder, or while
// that does not exist the nearest folder above it that does, and emits changed() once for each
// change of the file's identity, size or modification time. Main thread only.
class FileChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileChangeWatcher(QString filePath, QObject* parent = nullptr);

    const QString& filePath() const { return mFilePath; }

signals:
    void changed();

private:
    void folderChanged();
    QString nearestFolder() const;
    void watchNearestFolder();
    QString fileState() const;

    QString mFilePath;
    QString mState;
    QFileSystemWatcher* mWatcher;
};
