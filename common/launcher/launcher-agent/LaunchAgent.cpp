#include "LaunchAgent.h"

#include "RanCommandFiles.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"
#include "platform/ApplicationBundles.h"
#include "platform/DescriptorIO.h"
#include "platform/FolderListing.h"
#include "platform/SystemLog.h"
#include "platform/ToolRunner.h"
#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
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

// The files of one run of the agent that it left in place, unrun: the launch folder is shared, so
// another user may fill it with any number of them. Each run logs them in one line with their
// number and the first one, however many there are.
class LeftInPlace {
public:
    void add(const std::string& path, const std::string& reason)
    {
        if (mCount++ == 0)
            mFirst = platform::logQuote(path) + ": " + reason;
    }

    void log() const
    {
        if (mCount > 0)
            ZVLog("%zu command files left in place, not run; the first: %s", mCount, mFirst.c_str());
    }

private:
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

// Handles one entry of the open launch folder with the launcher at launcherPath.
void handleCommandFile(int folderFd, const std::string& folderPath, const std::string& name,
    const std::string& launcherPath, RanCommandFiles& ranFiles, LeftInPlace& leftInPlace)
{
    const std::string path = folderPath + "/" + name;
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;  // removed since the listing
        leftInPlace.add(path, errno == ELOOP ? std::string("a symbolic link") : std::string(strerror(errno)));
        return;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        leftInPlace.add(path, strerror(errno));
        close(fd);
        return;
    }
    if (const auto reason = reasonToLeave(info)) {
        leftInPlace.add(path, *reason);
        close(fd);
        return;
    }
    const std::optional<std::string> content = platform::readAll(fd, static_cast<size_t>(kMaximumCommandFileSize));
    close(fd);
    if (!takeCommandFile(folderFd, path, name, info, ranFiles))
        return;

    if (content && platform::isUTF8Text(*content)) {
        ZVLog("\"%s\" %s", launcherPath.c_str(), content->c_str());
        const auto words = splitLauncherCommandLine(*content);
        if (words && !words->empty())
            platform::runTool(launcherPath, *words, platform::ToolErrors::Inherited);
    }
}

// The identities of the regular files in the open launch folder.
std::set<CommandFileIdentity> filesInFolder(int folderFd)
{
    std::set<CommandFileIdentity> files;
    for (const std::string& name : platform::listFolder(folderFd).value_or(std::vector<std::string>())) {
        struct stat info {};
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            files.insert(commandFileIdentity(info));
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
    // Names still there after their turn (files left in place, root's files once taken) are not
    // looked at again in this run; any other name in a new listing is a file that arrived during
    // the pass.
    std::set<std::string> leftAlone;
    RanCommandFiles ranFiles(RanCommandFiles::pathForCurrentUser());
    LeftInPlace leftInPlace;
    for (;;) {
        std::vector<std::string> fresh;
        for (std::string& name : platform::listFolder(folderFd).value_or(std::vector<std::string>())) {
            if (!leftAlone.count(name))
                fresh.push_back(std::move(name));
        }
        if (fresh.empty())
            break;
        for (const std::string& name : fresh) {
            handleCommandFile(folderFd, folderPath, name, launcherPath, ranFiles, leftInPlace);
            if (faccessat(folderFd, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                leftAlone.insert(name);
        }
    }
    leftInPlace.log();
    ranFiles.forgetAllBut([folderFd] { return filesInFolder(folderFd); });
    close(folderFd);
    return 0;
}
