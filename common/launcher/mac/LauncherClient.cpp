#include "LauncherClient.h"

#include "CommandFileRecord.h"
#include "LauncherCommandLine.h"
#include "ZVMacUtilities/ZVTrace.h"
#include "platform/ActiveSeatUser.h"
#include "platform/ApplicationBundles.h"
#include "platform/DescriptorIO.h"
#include "platform/FileContent.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr int kMaximumNameTries = 100;

// Command files are readable by every user's agent but writable only by their writer, so nobody
// else can change a command before it runs; the writer's file-creation mask takes from this.
constexpr mode_t kCommandFileMode = 0644;

// The group of every command file root writes; a file root gave away keeps it, which marks it as
// root's to expire (see CommandFileRecord::add).
constexpr gid_t kRootGroup = 0;

// This process's file-creation mask, read without changing it (umask would, for every thread).
mode_t creationMask()
{
    const std::optional<std::string> status = platform::readFileContent("/proc/self/status");
    const std::string_view key = "\nUmask:";
    const size_t at = status ? status->find(key) : std::string::npos;
    if (at == std::string::npos)
        return 022;
    return static_cast<mode_t>(std::strtoul(status->c_str() + at + key.size(), nullptr, 8)) & 0777;
}

// Writes the content under a temporary hidden name with no permissions at all, so that no agent,
// not even the writer's own, can read it yet, and renames it to a free name (stored in name),
// never over an existing file. The file stays open in fd, for its owner and mode to be given once
// it is recorded. Nothing is left behind on failure.
bool writeUnderFreeName(int folderFd, const std::string& commandLine, const std::function<std::string()>& nameSource,
    std::string& name, struct stat& written, platform::UniqueFd& fd)
{
    std::string temporary;
    for (int attempt = 0; attempt < kMaximumNameTries && !fd.valid(); ++attempt) {
        temporary = "." + randomCommandFileName();
        fd = platform::UniqueFd(openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!fd.valid() && errno != EEXIST)
            return false;
    }
    if (!fd.valid())
        return false;
    if (platform::writeAll(fd.get(), commandLine) && fstat(fd.get(), &written) == 0) {
        for (int attempt = 0; attempt < kMaximumNameTries; ++attempt) {
            name = nameSource();
            if (renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0)
                return true;
            if (errno != EEXIST)
                break;
        }
    }
    unlinkat(folderFd, temporary.c_str(), 0);
    fd = platform::UniqueFd();
    return false;
}

// Opens the recorded file to the agents that may run it: gives it to owner, when there is one (a
// file that cannot be given away stays root's, which every user's agent runs once), then its mode.
void openToAgents(int fd, const std::optional<uid_t>& owner)
{
    if (owner && fchown(fd, *owner, kRootGroup) != 0)
        ZVTrace("Couldn't give the command file to user %u: %s", static_cast<unsigned>(*owner), strerror(errno));
    if (fchmod(fd, kCommandFileMode & ~creationMask()) != 0)
        ZVTrace("Couldn't open the command file to the agents: %s", strerror(errno));
}

// Who a new command file belongs to: root's go to the user at the machine (the active session's),
// whose agent alone runs them, removing each first; with nobody there they stay root's. Another
// program's files are its own.
std::optional<uid_t> commandFileOwner()
{
    if (geteuid() != 0)
        return std::nullopt;
    const std::optional<uid_t> user = platform::activeSeatUser();
    return user && *user != 0 ? user : std::nullopt;
}

// Records the file just written at name with status, for the agent of user, in its writer's record
// (CommandFileRecord), which also expires the writer's old files: the launch folder itself is
// never listed, since any user may fill it. A file that cannot be recorded is removed again, since
// the agents could not tell whose it is; false then.
bool recordCommandFile(int folderFd, const std::string& name, const struct stat& status, uid_t user)
{
    RecordedCommandFile file = RecordedCommandFile::written(name, status);
    file.user = user;
    if (CommandFileRecord::forThisUser().add(folderFd, file))
        return true;
    if (recordedFileStatus(folderFd, file))
        unlinkat(folderFd, name.c_str(), 0);
    return false;
}

std::optional<std::string> preferenceString(platform::PreferenceUser user)
{
    const platform::PreferenceDomain domain(kManagerBundleIdentifier, user);
    const std::string value = platform::plistStringValue(domain.valuePlist(kLauncherPathKey).get());
    if (value.empty())
        return std::nullopt;
    return value;
}

bool runsInManager()
{
    const auto bundle = platform::mainBundlePath();
    return bundle && platform::bundleIdentifier(*bundle) == kManagerBundleIdentifier;
}

}  // namespace

std::optional<std::string> findLauncherPath()
{
    if (auto path = preferenceString(platform::PreferenceUser::Current))
        return path;
    return preferenceString(platform::PreferenceUser::Any);
}

std::string launchFolderPath()
{
    return platform::systemPath(kLaunchFolder);
}

std::optional<std::string> launchFolderFault(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return std::string("it is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return std::string("it is not a folder");
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "it belongs to user " + std::to_string(status.st_uid);
    if ((status.st_mode & 07777) != kLaunchFolderMode) {
        char mode[32];
        snprintf(mode, sizeof mode, "its mode is %04o, not %04o", static_cast<unsigned>(status.st_mode & 07777),
            static_cast<unsigned>(kLaunchFolderMode));
        return std::string(mode);
    }
    return std::nullopt;
}

int openLaunchFolder()
{
    const std::string folder = launchFolderPath();
    // O_PATH opens a link itself, so the item judged is the item named, and the handle is then
    // reopened for reading through itself: nothing swapped in between is ever used.
    platform::UniqueFd item(open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.valid())
        return -1;
    struct stat status {};
    std::optional<std::string> fault;
    if (fstat(item.get(), &status) != 0)
        fault = strerror(errno);
    else
        fault = launchFolderFault(status);
    if (fault) {
        ZVLog("The launch folder %s is not used: %s", folder.c_str(), fault->c_str());
        return -1;
    }
    return openat(item.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::vector<std::string> launcherReplyLines(std::string_view output)
{
    std::vector<std::string> lines;
    if (!platform::isUTF8Text(output))
        return lines;
    size_t start = 0;
    for (size_t end = output.find('\n'); end != std::string_view::npos; end = output.find('\n', start)) {
        lines.emplace_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> runLauncherForReply(const std::string& launcherPath, const std::string& commandWord,
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    std::vector<std::string> vector;
    vector.reserve(arguments.size() + 1);
    vector.push_back(commandWord);
    vector.insert(vector.end(), arguments.begin(), arguments.end());
    const platform::ToolResult result = platform::runTool(launcherPath, vector, platform::ToolErrors::Inherited, timeout);
    if (result.timedOut) {
        ZVTrace("Launcher %s did not answer within %lld ms", launcherPath.c_str(), static_cast<long long>(timeout.count()));
        return {};
    }
    if (!result.started)
        return {};
    return launcherReplyLines(result.output);
}

std::string randomCommandFileName()
{
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters - 2);
    std::string name = kCommandFilePrefix;
    for (int i = 0; i < 6; ++i)
        name += kCharacters[pick(source)];
    return name;
}

std::optional<std::string> writeLauncherCommandFile(const std::string& commandLine,
    const std::function<std::string()>& nameSource)
{
    const std::string folder = launchFolderPath();
    const int folderFd = openLaunchFolder();
    if (folderFd < 0)
        return std::nullopt;
    // No agent can read the file until it is recorded: an agent that finds a file of root's that
    // root's record does not name runs it for its own user.
    const std::optional<uid_t> owner = commandFileOwner();
    std::string name;
    struct stat written {};
    platform::UniqueFd fd;
    bool done = writeUnderFreeName(folderFd, commandLine, nameSource, name, written, fd)
        && recordCommandFile(folderFd, name, written, owner.value_or(geteuid()));
    if (done)
        openToAgents(fd.get(), owner);
    close(folderFd);
    if (!done)
        return std::nullopt;
    return folder + "/" + name;
}

void SendCommandToLauncher(const std::string& commandWord, const std::vector<std::string>& arguments,
    std::vector<std::string>& lines)
{
    const std::string commandLine = composeLauncherCommandLine(commandWord, arguments);
    ZVTrace("%s", commandLine.c_str());
    if (runsInManager()) {
        const auto launcherPath = findLauncherPath();
        if (!launcherPath)
            return;
        const auto reply = runLauncherForReply(*launcherPath, commandWord, arguments);
        lines.insert(lines.end(), reply.begin(), reply.end());
        return;
    }
    if (!writeLauncherCommandFile(commandLine))
        ZVTrace("Could not send command (%s) to Launcher\n", commandLine.c_str());
}

void SendButtonEventToLauncher(const std::string& serial, const std::string& event,
    const std::string& encryptionState, const std::optional<std::string>& diskNumber)
{
    std::vector<std::string> arguments { serial, event, encryptionState };
    if (diskNumber)
        arguments.push_back(*diskNumber);
    std::vector<std::string> ignored;
    SendCommandToLauncher("ExecuteForEvent", arguments, ignored);
}
