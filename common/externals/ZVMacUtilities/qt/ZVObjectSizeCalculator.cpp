/*
 * Adds up file sizes on a worker thread and hands the total to the thread the object lives on. An
 * atomic flag carries the stop request: the walk tests it before each entry, and it is tested
 * again before the result is queued and before it is emitted. The constructor starts the worker,
 * and the destructor stops and joins it, so the thread never outlives the object it points to.
 */
#include "ZVObjectSizeCalculator.h"

#include "platform/FolderListing.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::uint64_t sizeOfNonFolder(const struct stat& status)
{
    return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Walks the open folder folderFd (taken over and closed); never enters a linked folder.
std::uint64_t folderSize(int folderFd, const std::atomic<bool>& continueProcessing, std::uint64_t& fileCount)
{
    const platform::UniqueFd folder(folderFd);
    std::uint64_t total = 0;
    // A folder that cannot be listed counts as empty and does not end the walk.
    for (const std::string& name : platform::listFolder(folder.get()).value_or(std::vector<std::string>())) {
        if (!continueProcessing)
            break;
        struct stat status {};
        // An entry that vanished since the listing is skipped without being counted.
        if (fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            // Opened relative to the parent's descriptor and with O_NOFOLLOW, so an entry replaced
            // by a link after the check above fails to open instead of leading elsewhere. Each
            // level keeps its descriptor open until its subfolders are done.
            const int childFd = openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0)
                total += folderSize(childFd, continueProcessing, fileCount);
        } else {
            // Folders are not counted themselves: one holding a 10 byte file and a link with a 4
            // byte target gives 2 files and 14 bytes.
            ++fileCount;
            total += sizeOfNonFolder(status);
        }
    }
    return total;
}

}  // namespace

std::uint64_t ZVFolderSize(const std::string& folder, const std::atomic<bool>& continueProcessing, std::uint64_t& fileCount)
{
    if (!continueProcessing)
        return 0;
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folderFd < 0 ? 0 : folderSize(folderFd, continueProcessing, fileCount);
}

ZVObjectSizeCalculator* ZVObjectSizeCalculator::create(const QString& path, QObject* parent)
{
    struct stat status {};
    // lstat accepts a dangling link, which is an item of its own here.
    if (path.isEmpty() || lstat(path.toUtf8().constData(), &status) != 0)
        return nullptr;
    return new ZVObjectSizeCalculator(path, parent);
}

ZVObjectSizeCalculator::ZVObjectSizeCalculator(const QString& path, QObject* parent)
    : QObject(parent)
    , mPath(path)
{
    // Started in the body, when all members exist, because run reads the flag at once. The worker
    // gets its own copy of the path.
    mWorker = std::thread(&ZVObjectSizeCalculator::run, this, path.toStdString());
}

ZVObjectSizeCalculator::~ZVObjectSizeCalculator()
{
    // Must precede the join, which would otherwise wait for the whole walk.
    stop();
    waitForWorker();
}

void ZVObjectSizeCalculator::stop()
{
    mContinueProcessing = false;
}

void ZVObjectSizeCalculator::waitForWorker()
{
    // A joined thread is no longer joinable, so the destructor may follow an explicit wait.
    if (mWorker.joinable())
        mWorker.join();
}

void ZVObjectSizeCalculator::run(std::string path)
{
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            size = ZVFolderSize(path, mContinueProcessing, count);
        } else {
            count = 1;
            size = sizeOfNonFolder(status);
        }
    }
    // Queued to this object's thread; Qt drops the call if the object is gone by then.
    if (mContinueProcessing)
        QMetaObject::invokeMethod(this, [this, size, count] { sendResult(size, count); }, Qt::QueuedConnection);
}

void ZVObjectSizeCalculator::sendResult(quint64 size, quint64 fileCount)
{
    // Catches a stop that came after the result was queued but before it was delivered.
    if (mContinueProcessing)
        emit objectSizeResult(size, fileCount, mPath);
}
