#include "CommandFileRecord.h"

#include "LauncherClient.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "platform/AtomicFile.h"
#include "platform/DescriptorIO.h"
#include "platform/FileLock.h"
#include "platform/OwnFolder.h"
#include "platform/StrictInteger.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kRootRecordFolder = "/var/lib/zerva/launch";
constexpr const char* kRecordName = "commandfiles";
constexpr const char* kUserRecordPath = "Library/Application Support/Zerva/Drivestead/LaunchCommandFiles";

// Generous room for kMaximumRecordedCommandFiles lines with the longest names.
constexpr std::size_t kMaximumRecordBytes = kMaximumRecordedCommandFiles * 320;

// Only members of root's group can give a file of theirs that group (see stillWritersFile).
constexpr gid_t kRootGroup = 0;

CommandFileRecord::Clock& currentClock()
{
    static CommandFileRecord::Clock clock = &std::chrono::system_clock::now;
    return clock;
}

std::int64_t secondsOf(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

std::string nameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

bool isRecordableName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\n") == std::string_view::npos;
}

// One entry, "<written seconds> <device> <inode> <modified seconds> <modified nanoseconds> <user>
// <name>"; none for any other line.
std::optional<RecordedCommandFile> parseEntry(std::string_view line)
{
    std::string_view fields[6];
    for (std::string_view& field : fields) {
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
            return std::nullopt;
        field = line.substr(0, blank);
        line.remove_prefix(blank + 1);
    }
    const auto written = platform::parseStrictInteger<std::int64_t>(fields[0]);
    const auto device = platform::parseStrictInteger<dev_t>(fields[1]);
    const auto inode = platform::parseStrictInteger<ino_t>(fields[2]);
    const auto modifiedSeconds = platform::parseStrictInteger<std::int64_t>(fields[3]);
    const auto modifiedNanoseconds = platform::parseStrictInteger<long>(fields[4]);
    const auto user = platform::parseStrictInteger<uid_t>(fields[5]);
    if (!written || !device || !inode || !modifiedSeconds || !modifiedNanoseconds || !user || !isRecordableName(line))
        return std::nullopt;
    return RecordedCommandFile { std::string(line), *device, *inode, *modifiedSeconds, *modifiedNanoseconds, *written, *user };
}

std::string recordText(const std::vector<RecordedCommandFile>& files)
{
    std::ostringstream text;
    for (const RecordedCommandFile& file : files)
        text << file.writtenSeconds << ' ' << file.device << ' ' << file.inode << ' ' << file.modifiedSeconds << ' '
             << file.modifiedNanoseconds << ' ' << file.user << ' ' << file.name << '\n';
    return text.str();
}

// Whether the file with this status is still one this process's user wrote: its own, or for root
// also one it gave away that kept root's group. Another user can give a file of theirs root's group
// only when they belong to that group, and removing such a file takes nothing from anyone else:
// in the sticky folder a name is only ever its maker's file (or root's), and removing the name
// neither follows a link nor touches a second name of the file.
bool stillWritersFile(const struct stat& info)
{
    return info.st_uid == geteuid() || (geteuid() == 0 && info.st_gid == kRootGroup);
}

// Removes the recorded file, found at status, when it is a regular file with one name that is still
// the writer's: in the sticky folder nobody else can rename one into its place, and a second name
// may be another user's link to a file of root's elsewhere.
void removeRecordedFile(int folderFd, const RecordedCommandFile& file, const struct stat& status)
{
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || !stillWritersFile(status))
        return;
    if (unlinkat(folderFd, file.name.c_str(), 0) != 0 && errno != ENOENT)
        ZVTrace("Couldn't remove the expired command file %s: %s", file.name.c_str(), strerror(errno));
}

// Whether the open folder at folderFd may hold a record of writer's: root's must be root's and
// closed to everyone else; any other user's lies in that user's home.
bool recordFolderCounts(int folderFd, uid_t writer)
{
    if (writer != 0)
        return true;
    struct stat info {};
    return fstat(folderFd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & 022) == 0;
}

// Makes the folder of the record: root's like the service's other folders, in a folder of root's
// that outlives a restart of the machine as the launch folder does; a user's owner-only.
bool prepareRecordFolder(const std::string& folder)
{
    if (geteuid() != 0)
        return platform::makeFolders(folder, 0700);
    if (!platform::makeFolders(folderOf(folder), 0755))
        return false;
    std::string problem;
    std::string notice;
    const bool prepared = platform::prepareOwnFolder(folder, 0755, problem, notice);
    if (!notice.empty())
        ZVLog("Launch record: %s", notice.c_str());
    if (!prepared)
        ZVLog("Launch record: %s", problem.c_str());
    return prepared;
}

}  // namespace

std::optional<struct stat> recordedFileStatus(int launchFolderFd, const RecordedCommandFile& file)
{
    struct stat info {};
    if (fstatat(launchFolderFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_dev != file.device
        || info.st_ino != file.inode || info.st_mtim.tv_sec != file.modifiedSeconds
        || info.st_mtim.tv_nsec != file.modifiedNanoseconds)
        return std::nullopt;
    return info;
}

RecordedCommandFile RecordedCommandFile::written(std::string name, const struct stat& status)
{
    return { std::move(name), status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec),
        status.st_mtim.tv_nsec, CommandFileRecord::nowSeconds(), status.st_uid };
}

CommandFileRecord::CommandFileRecord(std::string path, std::optional<std::chrono::seconds> lifetime)
    : mPath(std::move(path)), mLifetime(lifetime)
{
}

std::string CommandFileRecord::rootRecordPath()
{
    return platform::systemPath(kRootRecordFolder) + "/" + kRecordName;
}

std::string CommandFileRecord::userRecordPath()
{
    return platform::homePath(kUserRecordPath);
}

CommandFileRecord CommandFileRecord::forThisUser()
{
    if (geteuid() == 0)
        return CommandFileRecord(rootRecordPath(), std::chrono::duration_cast<std::chrono::seconds>(kRootCommandFileLifetime));
    return CommandFileRecord(userRecordPath(), std::nullopt);
}

bool CommandFileRecord::add(int launchFolderFd, const RecordedCommandFile& file)
{
    if (!isRecordableName(file.name)) {
        ZVLog("The command file name %s cannot be recorded", platform::logQuote(file.name).c_str());
        return false;
    }
    if (!prepareRecordFolder(folderOf(mPath)))
        return false;
    const platform::ExclusiveFileLock lock(mPath + ".lock");
    if (!lock.held())
        return false;  // the lock said why
    const std::int64_t now = nowSeconds();
    std::vector<RecordedCommandFile> kept;
    for (const RecordedCommandFile& entry : read(mPath, geteuid())) {
        const std::optional<struct stat> status = recordedFileStatus(launchFolderFd, entry);
        if (!status)
            continue;
        if (mLifetime && now - entry.writtenSeconds >= mLifetime->count()) {
            removeRecordedFile(launchFolderFd, entry, *status);
            continue;
        }
        kept.push_back(entry);
    }
    kept.push_back(file);
    while (kept.size() > kMaximumRecordedCommandFiles) {
        if (const std::optional<struct stat> status = recordedFileStatus(launchFolderFd, kept.front()))
            removeRecordedFile(launchFolderFd, kept.front(), *status);
        kept.erase(kept.begin());
    }
    // Root's is not synced, so that a press never waits for a disk that another user keeps busy. A
    // record lost to a crash leaves root's files it held in the folder for good, since root expires
    // only what its record names; the agents no longer run them once they are older than
    // kRootCommandFileLifetime. A user's is synced.
    const bool root = geteuid() == 0;
    if (platform::writeFileAtomically(mPath, recordText(kept), root ? 0644 : 0600,
            root ? platform::FileSync::Unsynced : platform::FileSync::Synced))
        return true;
    ZVLog("Cannot write the record of command files %s", mPath.c_str());
    return false;
}

std::vector<RecordedCommandFile> CommandFileRecord::read(const std::string& path, uid_t writer)
{
    const platform::UniqueFd folder(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || !recordFolderCounts(folder.get(), writer))
        return {};
    const platform::UniqueFd record(openat(folder.get(), nameOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    // Another user may link root's record into a folder of theirs where hard links are not
    // protected; that second name changes nothing about the record in root's closed folder.
    if (!record.valid() || fstat(record.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != writer
        || (writer != 0 && info.st_nlink != 1) || (writer == 0 && (info.st_mode & 022) != 0))
        return {};
    const std::optional<std::string> text = platform::readAll(record.get(), kMaximumRecordBytes);
    if (!text)
        return {};
    std::vector<RecordedCommandFile> files;
    std::istringstream lines(*text);
    for (std::string line; files.size() < kMaximumRecordedCommandFiles && std::getline(lines, line);) {
        if (auto file = parseEntry(line))
            files.push_back(std::move(*file));
    }
    return files;
}

std::int64_t CommandFileRecord::nowSeconds()
{
    return secondsOf(currentClock()());
}

void CommandFileRecord::useClock(Clock clock)
{
    currentClock() = clock ? std::move(clock) : Clock(&std::chrono::system_clock::now);
}
