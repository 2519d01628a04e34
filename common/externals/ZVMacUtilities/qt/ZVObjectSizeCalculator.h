#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The total size and the number of files of an item tree, measured on a thread of its own.
//
// Sizes are logical sizes: a file counts its bytes (files here have no resource fork), a
// symbolic link counts as a file of its own length and is never followed, a folder counts only
// through what it holds. Other items (devices, sockets) count as files of size 0.

// The size in bytes of everything below the folder (itself not a link); adds the files found to
// fileCount. Stops and answers the partial total as soon as continueProcessing is false (tested
// before each item).
std::uint64_t ZVFolderSize(const std::string& folder, const std::atomic<bool>& continueProcessing, std::uint64_t& fileCount);

class ZVObjectSizeCalculator : public QObject {
    Q_OBJECT
public:
    // Starts measuring path at once; null when path names no item. The result is reported once,
    // by objectSizeResult on this object's thread (the thread that created it: the main thread),
    // unless stop is called first.
    static ZVObjectSizeCalculator* create(const QString& path, QObject* parent = nullptr);
    // Stops the walk and waits for the worker to end.
    ~ZVObjectSizeCalculator() override;

    const QString& path() const { return mPath; }
    // False after stop.
    bool continueProcessing() const { return mContinueProcessing; }

    // Ends the walk at its next item; nothing is reported after this call.
    void stop();
    // Blocks until the worker has ended; its result, if any, is then waiting in the event queue.
    void waitForWorker();

signals:
    void objectSizeResult(quint64 size, quint64 fileCount, const QString& path);

private:
    ZVObjectSizeCalculator(const QString& path, QObject* parent);
    void run(std::string path);
    void sendResult(quint64 size, quint64 fileCount);

    QString mPath;
    std::atomic<bool> mContinueProcessing { true };
    std::thread mWorker;
};
