#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a launcher client wrote into the launch folder, kept in a record of its writer's own: the
// writer expires its files without listing the launch folder, which every user may fill, and an
// agent finds the files written for its user at once and learns which of root's are another user's.
//
// Root's record lies in a folder that only root writes (<root>/var/lib/zerva/launch, made like the
// service's other folders, platform/OwnFolder.h, and kept, as the launch folder is, across restarts) and every user may read; any other user's in that
// user's home folder. A record holds at most kMaximumRecordedCommandFiles entries, one line each,
// and is replaced as a whole (platform/AtomicFile.h; root's without a sync, so that a press
// never waits for the disk) under a lock beside it, so a reader never sees half of it and two
// writers of one user never lose each other's entries.

// One command file as its writer wrote it.
struct RecordedCommandFile {
    std::string name;                // in the launch folder; never empty, no '/' and no line break
    dev_t device = 0;                // of the file written, which its modification time tells
    ino_t inode = 0;                 // apart from a later file that takes the same inode
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    std::int64_t writtenSeconds = 0; // when it was written, seconds since the epoch
    uid_t user = 0;                  // whose agent runs it: the user it was given to, else its writer

    // The file with this status, written now, at name.
    static RecordedCommandFile written(std::string name, const struct stat& status);

    bool operator==(const RecordedCommandFile&) const = default;
};

// The status of the file's name in the open launch folder launchFolderFd (no link followed) while it
// still holds the file recorded (its device, inode and modification time); none when the name is
// gone or holds another file.
std::optional<struct stat> recordedFileStatus(int launchFolderFd, const RecordedCommandFile& file);

// The most entries a record keeps; beyond it the oldest go first.
inline constexpr std::size_t kMaximumRecordedCommandFiles = 1024;

class CommandFileRecord {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The record at path, kept by this process's user. Files older than lifetime are expired at
    // each add; without one, files stay until their agent takes them.
    CommandFileRecord(std::string path, std::optional<std::chrono::seconds> lifetime);

    // Root's record (<root>/var/lib/zerva/launch/commandfiles) and the current user's (in the home
    // folder).
    static std::string rootRecordPath();
    static std::string userRecordPath();
    // The record of this process's user, with its lifetime: root expires its files after
    // kRootCommandFileLifetime (see LauncherClient.h); another user's agent removes that user's.
    static CommandFileRecord forThisUser();

    // Records file, just written into the open launch folder launchFolderFd, and tidies the record
    // first: an entry whose name no longer holds its file is dropped; a file older than the
    // lifetime, and the oldest files beyond kMaximumRecordedCommandFiles, are removed and dropped,
    // each only when its name still holds the very file recorded, a regular file with one name
    // that is still its writer's (for root: root's, or still of root's group). Nothing else in the
    // folder is looked at. False, with one log line, when the record could not be kept; the file
    // stays in the folder then.
    bool add(int launchFolderFd, const RecordedCommandFile& file);

    // The entries of the record at path written by writer: for root's record only when it and its
    // folder are root's and nobody else may write them (whatever other names another user gave the
    // record elsewhere: it is root's by where it lies), for any other only a regular file of
    // writer's with one name. Empty when there is none or it is not to be trusted; at most
    // kMaximumRecordedCommandFiles entries, oldest first; lines that are no entry are skipped.
    static std::vector<RecordedCommandFile> read(const std::string& path, uid_t writer);

    // The time of the record's clock, in seconds since the epoch.
    static std::int64_t nowSeconds();
    // Where the record reads the time; the system clock unless a test sets another (nullptr:
    // the system clock again).
    static void useClock(Clock clock);

private:
    std::string mPath;
    std::optional<std::chrono::seconds> mLifetime;
};
