#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

namespace platform {

namespace {

struct LogFileState {
    std::mutex mutex;
    std::atomic<bool> active { false };
    std::string path;
    std::uint64_t limit = kLogFileLimit;
    dev_t device = 0;
    ino_t inode = 0;
};

LogFileState& state()
{
    static LogFileState logFile;
    return logFile;
}

// Opens the log file at path for appending; -1 when it cannot be opened or is no regular file of
// this user. info describes the file opened.
int openLogFile(const std::string& path, struct stat& info)
{
    // A link in the log's place is never followed, and only a file of our own is written.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    // A log file left readable by others from earlier is made owner-only too.
    if ((info.st_mode & 077) != 0)
        fchmod(fd, 0600);
    return fd;
}

// Makes fd standard error (closing fd itself).
void becomeStandardError(int fd)
{
    if (fd != STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    } else {
        // Standard error was closed and the log took its place: child processes inherit it.
        fcntl(fd, F_SETFD, 0);
    }
}

// Takes the file at path as standard error; called with the state's mutex held.
bool takeLogFile(LogFileState& logFile, const std::string& path)
{
    struct stat info {};
    const int fd = openLogFile(path, info);
    if (fd < 0)
        return false;
    becomeStandardError(fd);
    logFile.path = path;
    logFile.device = info.st_dev;
    logFile.inode = info.st_ino;
    return true;
}

// Moves the full log aside to "<path>.1" (unless another process sharing it did already) and
// starts a new one.
bool renewLogFile(LogFileState& logFile)
{
    struct stat atPath {};
    if (lstat(logFile.path.c_str(), &atPath) == 0 && atPath.st_dev == logFile.device && atPath.st_ino == logFile.inode
        && rename(logFile.path.c_str(), (logFile.path + ".1").c_str()) != 0)
        return false;
    return takeLogFile(logFile, logFile.path);
}

}  // namespace

bool appendStandardErrorToLogFile(const std::string& path, std::uint64_t limit)
{
    LogFileState& logFile = state();
    const std::lock_guard lock(logFile.mutex);
    if (!takeLogFile(logFile, path))
        return false;
    logFile.limit = limit;
    logFile.active = true;
    return true;
}

bool makeRoomInLogFile(std::size_t lineSize)
{
    LogFileState& logFile = state();
    if (!logFile.active)
        return true;
    const int savedErrno = errno;
    const std::lock_guard lock(logFile.mutex);
    const auto fits = [&] {
        struct stat current {};
        if (fstat(STDERR_FILENO, &current) != 0 || current.st_dev != logFile.device || current.st_ino != logFile.inode)
            return true;  // standard error went elsewhere: not ours to limit
        const auto size = static_cast<std::uint64_t>(current.st_size);
        // An empty file takes any line, however long.
        return size == 0 || size + lineSize <= logFile.limit;
    };
    bool room = fits();
    if (!room) {
        renewLogFile(logFile);
        room = fits();
    }
    errno = savedErrno;
    return room;
}

}  // namespace platform
