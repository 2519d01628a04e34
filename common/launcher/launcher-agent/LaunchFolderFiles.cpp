#include "LaunchFolderFiles.h"

#include "LaunchAgent.h"

#include "ZVMacUtilities/ZVTrace.h"
#include "launcher/mac/LauncherClient.h"
#include "launcher/mac/LauncherCommandLine.h"
#include "platform/DescriptorIO.h"
#include "platform/FolderListing.h"
#include "platform/SystemLog.h"
#include "platform/ToolRunner.h"
#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Why a file is not ours to run; none when it may be run.
std::optional<std::string> reasonToLeave(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return std::string("a symbolic link");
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

// How long after root recorded a file the agent expects root to open it to every user.
constexpr std::int64_t kRecentRecordSeconds = 2;

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The modification time before which a file of root's has expired.
long long expiryCutoff()
{
    return nowSeconds() - std::chrono::duration_cast<std::chrono::seconds>(kRootCommandFileLifetime).count();
}

}  // namespace

LaunchFolderFiles::LaunchFolderFiles(platform::UniqueFd folder, std::string folderPath, LauncherSource launcher)
    : mFolder(std::move(folder))
    , mFolderPath(std::move(folderPath))
    , mLauncher(std::move(launcher))
    , mRanFiles(RanCommandFiles::pathForCurrentUser())
{
}

void LaunchFolderFiles::readRecords()
{
    mRecorded.clear();
    for (RecordedCommandFile& file : CommandFileRecord::read(CommandFileRecord::rootRecordPath(), 0)) {
        std::string name = file.name;
        mRecorded.emplace(std::move(name), std::move(file));
    }
    const uid_t user = geteuid();
    if (user == 0)
        return;
    for (RecordedCommandFile& file : CommandFileRecord::read(CommandFileRecord::userRecordPath(), user)) {
        file.user = user;
        std::string name = file.name;
        mRecorded.emplace(std::move(name), std::move(file));
    }
}

const RecordedCommandFile* LaunchFolderFiles::recordedAs(std::string_view name, const struct stat& info) const
{
    const auto [first, last] = mRecorded.equal_range(name);
    for (auto entry = first; entry != last; ++entry) {
        if (isRecordedFile(entry->second, info))
            return &entry->second;
    }
    return nullptr;
}

void LaunchFolderFiles::handle(std::string_view entryName)
{
    const std::string name(entryName);
    struct stat info {};
    if (fstatat(mFolder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;  // gone
    const uid_t user = geteuid();
    const RecordedCommandFile* recorded = recordedAs(name, info);
    if (recorded && recorded->user != user && recorded->user != 0)
        return;  // root gave it to another user
    if (info.st_uid != user && info.st_uid != 0) {
        // Another user's: never opened, and its name is kept only when a record named it.
        if (recorded)
            leave(name, [&] { return *reasonToLeave(info); });
        return;
    }
    if (auto reason = reasonToLeave(info)) {
        leave(name, [&] { return *reason; });
        return;
    }
    if (info.st_uid != user && info.st_mtim.tv_sec < expiryCutoff())
        return;  // root's, expired
    take(name, info, recorded);
}

void LaunchFolderFiles::take(const std::string& name, const struct stat& looked, const RecordedCommandFile* recorded)
{
    // A launcher client writes a file readable by nobody and opens it once recorded: until then
    // it is no command yet, also for an agent of root's, whom no mode keeps from reading.
    if ((looked.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0)
        return;
    const std::string path = mFolderPath + "/" + name;
    const platform::UniqueFd fd(openat(mFolder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == EACCES && looked.st_uid != geteuid()) {
            // Root's, not open to this user yet: root's launcher client opens it once it is recorded.
            if (recorded && CommandFileRecord::nowSeconds() - recorded->writtenSeconds <= kRecentRecordSeconds)
                mUnreadableRecorded = true;
            return;
        }
        if (errno != ENOENT)
            leave(name, [error = errno] { return error == ELOOP ? std::string("a symbolic link") : std::string(strerror(error)); });
        return;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        leave(name, [error = errno] { return std::string(strerror(error)); });
        return;
    }
    if (auto reason = reasonToLeave(info)) {
        leave(name, [&] { return *reason; });
        return;
    }
    const std::optional<std::string> launcher = mLauncher();
    if (!launcher) {
        mLauncherMissing = true;
        return;
    }
    const std::optional<std::string> content = platform::readAll(fd.get(), static_cast<size_t>(kMaximumCommandFileSize));

    // Taken before it runs, so that it runs at most once for this user: a file of this user's is
    // removed (when another agent of this user removed it first, that agent runs it); root's, and
    // one of this user's that could not be removed, is claimed.
    if (info.st_uid == geteuid()) {
        if (unlinkat(mFolder.get(), name.c_str(), 0) != 0) {
            if (errno == ENOENT)
                return;
            const int error = errno;
            ZVTrace("Couln't remove file: %s", path.c_str());
            fprintf(stderr, "unlink: %s\n", strerror(error));
            if (!mRanFiles.claim(commandFileIdentity(info)))
                return;
        }
    } else if (!mRanFiles.claim(commandFileIdentity(info))) {
        return;
    }

    if (content && platform::isUTF8Text(*content)) {
        ZVLog("\"%s\" %s", launcher->c_str(), content->c_str());
        const auto words = splitLauncherCommandLine(*content);
        if (words && !words->empty()) {
            const auto start = std::chrono::steady_clock::now();
            platform::runTool(*launcher, *words, platform::ToolErrors::Inherited);
            mTimeRunningCommands += std::chrono::steady_clock::now() - start;
        }
    }
}

void LaunchFolderFiles::handleRecorded()
{
    const uid_t user = geteuid();
    std::vector<std::string> names;
    for (const auto& [name, file] : mRecorded) {
        if (file.user == user || file.user == 0)
            names.push_back(name);
    }
    for (const std::string& name : names)
        handle(name);
}

bool LaunchFolderFiles::handleAll(const std::function<bool()>& between)
{
    mCountingLeft = true;
    std::size_t count = 0;
    bool goOn = true;
    const bool read = platform::visitFolder(mFolder.get(), [&](const char* name) {
        if (!goOn)
            return;
        handle(name);
        if (++count % kNamesBetweenCalls == 0) {
            mCountingLeft = false;
            goOn = between();
            mCountingLeft = true;
        }
    });
    mCountingLeft = false;
    return read;
}

bool LaunchFolderFiles::takeLauncherMissing()
{
    return std::exchange(mLauncherMissing, false);
}

bool LaunchFolderFiles::takeUnreadableRecorded()
{
    return std::exchange(mUnreadableRecorded, false);
}

std::chrono::steady_clock::duration LaunchFolderFiles::takeTimeRunningCommands()
{
    return std::exchange(mTimeRunningCommands, {});
}

void LaunchFolderFiles::leave(std::string_view name, const std::function<std::string()>& reason)
{
    if (mCountingLeft && mLeft.emplace(name).second && mLeft.size() == 1)
        mFirstLeft = platform::logQuote(mFolderPath + "/" + std::string(name)) + ": " + reason();
}

void LaunchFolderFiles::logLeftInPlace()
{
    if (!mLeft.empty())
        ZVLog("%zu command files left in place, not run; the first: %s", mLeft.size(), mFirstLeft.c_str());
    mLeft.clear();
    mFirstLeft.clear();
}

void LaunchFolderFiles::forgetExpiredClaims()
{
    mRanFiles.forgetModifiedBefore(expiryCutoff());
}
