#include "LaunchAgent.h"

#include "RanCommandFiles.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "launcher/mac/CommandFileRecord.h"
#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"
#include "platform/ApplicationBundles.h"
#include "platform/DescriptorIO.h"
#include "platform/SystemLog.h"
#include "platform/ToolRunner.h"
#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Why a file is not ours to run; none when it may be run.
std::optional<std::string> reasonToLeave(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return std::string("not a regular file");
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return "owned by user " + std::to_string(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return std::string("writable by other users");
    if (info.st_nlink != 1)
        return std::string("has more than one name");
    if (info.st_size > kMaximumCommandFileSize)
        return "larger than " + std::to_string(kMaximumCommandFileSize) + " bytes";
    return std::nullopt;
}

// Whether a file with this status (of the entry itself, no link followed) may be a command of this
// user's: a regular file of this user's or root's with one name. Any other file is left at a
// glance; none of them is remembered, so that what another user puts in the folder costs no memory.
bool mayBeCommandFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && (info.st_uid == geteuid() || info.st_uid == 0) && info.st_nlink == 1;
}

// Why a file that mayBeCommandFile refuses is left in place.
std::string glanceReason(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "a symbolic link";
    return reasonToLeave(info).value_or(std::string("not ours to run"));
}

// The files of one pass of the agent that it left in place, unrun: the launch folder is shared, so
// another user may fill it with any number of them. The run logs those of its last pass (all that
// are still there) in one line with their number and the first one, however many there are.
class LeftInPlace {
public:
    explicit LeftInPlace(std::string folderPath) : mFolderPath(std::move(folderPath)) {}

    // A file of the folder by its name; reason is asked for the first file only.
    void add(std::string_view name, const std::function<std::string()>& reason)
    {
        if (mCount++ == 0)
            mFirst = platform::logQuote(mFolderPath + "/" + std::string(name)) + ": " + reason();
    }

    // Counts from nothing again, for the next pass.
    void restart()
    {
        mCount = 0;
        mFirst.clear();
    }

    void log() const
    {
        if (mCount > 0)
            ZVLog("%zu command files left in place, not run; the first: %s", mCount, mFirst.c_str());
    }

private:
    const std::string mFolderPath;
    std::size_t mCount = 0;
    std::string mFirst;
};

// Takes the file for this pass before it runs, so that it runs at most once for this user: a
// file of this user's is removed (when another agent of this user removed it first, that agent
// runs it); any other file, root's, which no user may remove from the sticky folder, or one of
// this user's that could not be removed, is recorded as run. False when the file is not this
// pass's to run.
bool takeCommandFile(int folderFd, const std::string& path, const std::string& name, const struct stat& info,
    RanCommandFiles& ranFiles)
{
    if (info.st_uid == geteuid()) {
        if (unlinkat(folderFd, name.c_str(), 0) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        const int error = errno;
        ZVTrace("Couln't remove file: %s", path.c_str());
        fprintf(stderr, "unlink: %s\n", strerror(error));
    }
    return ranFiles.claim(commandFileIdentity(info));
}

// Handles one entry of the open launch folder with the launcher at launcherPath. Answers why the
// file was left in place; none when it was taken (run or not) or is gone.
std::optional<std::string> handleCommandFile(int folderFd, const std::string& path, const std::string& name,
    const std::string& launcherPath, RanCommandFiles& ranFiles)
{
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;  // removed since the listing
        return errno == ELOOP ? std::string("a symbolic link") : std::string(strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return std::string(strerror(error));
    }
    if (auto reason = reasonToLeave(info)) {
        close(fd);
        return reason;
    }
    const std::optional<std::string> content = platform::readAll(fd, static_cast<size_t>(kMaximumCommandFileSize));
    close(fd);
    if (!takeCommandFile(folderFd, path, name, info, ranFiles))
        return std::nullopt;

    if (content && platform::isUTF8Text(*content)) {
        ZVLog("\"%s\" %s", launcherPath.c_str(), content->c_str());
        const auto words = splitLauncherCommandLine(*content);
        if (words && !words->empty())
            platform::runTool(launcherPath, *words, platform::ToolErrors::Inherited);
    }
    return std::nullopt;
}

// The command files this user's agent may run, as their writers recorded them: from root's record
// those given to this user and those root kept (which every user's agent runs once), and this
// user's own record. Both records are bounded, so this costs the same whatever else the launch
// folder holds; the folder itself is never listed.
std::vector<RecordedCommandFile> recordedCommandFiles()
{
    const uid_t user = geteuid();
    std::vector<RecordedCommandFile> files;
    for (RecordedCommandFile& file : CommandFileRecord::read(CommandFileRecord::rootRecordPath(), 0)) {
        if (file.user == user || file.user == 0)
            files.push_back(std::move(file));
    }
    if (user != 0) {
        std::vector<RecordedCommandFile> own = CommandFileRecord::read(CommandFileRecord::userRecordPath(), user);
        std::move(own.begin(), own.end(), std::back_inserter(files));
    }
    return files;
}

// The identities of the recorded files still in the open launch folder that the records of run
// files may hold: regular files of this user's or root's.
std::set<CommandFileIdentity> recordedFilesInFolder(int folderFd)
{
    std::set<CommandFileIdentity> files;
    for (const RecordedCommandFile& file : recordedCommandFiles()) {
        const std::optional<struct stat> info = recordedFileStatus(folderFd, file);
        if (info && S_ISREG(info->st_mode) && (info->st_uid == geteuid() || info->st_uid == 0))
            files.insert(commandFileIdentity(*info));
    }
    return files;
}

}  // namespace

int runLaunchAgent()
{
    const auto application = platform::findApplication(kManagerBundleIdentifier);
    if (!application)
        return kManagerApplicationMissing;
    const auto launcher = platform::pathForAuxiliaryExecutable(*application, kLauncherExecutableName);
    if (!launcher) {
        // Running nothing and removing the files would lose every command: keep them for later.
        ZVLog("%s holds no %s; the command files wait", application->c_str(), kLauncherExecutableName);
        return kManagerApplicationMissing;
    }
    const std::string& launcherPath = *launcher;

    const std::string folderPath = launchFolderPath();
    // A launch folder that is not root's and sticky is never read (openLaunchFolder says why).
    const int folderFd = openLaunchFolder();
    if (folderFd < 0)
        return 0;
    // This user's and root's recorded files still there after their turn (root's once taken, those
    // left in place, with why) are not handled again in this run; any other such name in a later
    // pass is a file recorded during the pass. The run ends with a pass that finds no such file.
    // Other users' files are never looked at: only their writers' records name files.
    std::map<std::string, std::optional<std::string>, std::less<>> handled;
    RanCommandFiles ranFiles(RanCommandFiles::pathForCurrentUser());
    LeftInPlace leftInPlace(folderPath);
    for (bool foundNew = true; foundNew;) {
        foundNew = false;
        leftInPlace.restart();
        for (const RecordedCommandFile& file : recordedCommandFiles()) {
            const char* name = file.name.c_str();
            const std::optional<struct stat> info = recordedFileStatus(folderFd, file);
            if (!info)
                continue;  // gone since it was recorded
            if (!mayBeCommandFile(*info)) {
                leftInPlace.add(name, [&] { return glanceReason(*info); });
                continue;
            }
            const auto known = handled.find(file.name);
            if (known != handled.end()) {
                if (const std::optional<std::string>& reason = known->second)
                    leftInPlace.add(name, [&] { return *reason; });
                continue;
            }
            foundNew = true;
            std::optional<std::string> reason = handleCommandFile(folderFd, folderPath + "/" + file.name, file.name, launcherPath, ranFiles);
            if (reason)
                leftInPlace.add(name, [&] { return *reason; });
            if (faccessat(folderFd, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                handled.emplace(file.name, std::move(reason));
        }
    }
    leftInPlace.log();
    ranFiles.forgetAllBut([folderFd] { return recordedFilesInFolder(folderFd); });
    close(folderFd);
    return 0;
}
