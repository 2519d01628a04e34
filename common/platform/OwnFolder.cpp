#include "OwnFolder.h"

#include "SetAside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr mode_t kWritableByOthers = 022;

std::string describeError(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + " (" + std::strerror(errno) + ")";
}

// Renames the foreign entry at from to a new name beside place, leaving it to its owner (told in
// notice). False when it stays where it is.
bool moveAside(const std::string& from, const std::string& place, uid_t owner, std::string& notice)
{
    const std::optional<std::string> aside = renameAside(AT_FDCWD, from, place, owner);
    if (aside)
        notice = "moved " + place + " of user " + std::to_string(owner) + " aside to " + *aside;
    return aside.has_value();
}

// Puts the folder made at made (this process's own) at place, whatever stands there: an entry is
// swapped out in one step and then moved aside, left to its owner (told in notice).
bool putInPlace(const std::string& made, const std::string& place, std::string& notice, std::string& problem)
{
    // Each round ends when the place is empty or taken; it fails only when it empties between the two.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, place.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            break;
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat status {};
            const uid_t owner = lstat(made.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
            if (!moveAside(made, place, owner, notice))
                notice = "moved " + place + " of user " + std::to_string(owner) + " aside to " + made;
            return true;
        }
        if (errno != ENOENT)
            break;
    }
    problem = describeError("put in place", place);
    return false;
}

// Makes a new folder of this user's with mode under a private name beside folder and puts it in
// place (see putInPlace).
bool placeNewFolder(const std::string& folder, mode_t mode, std::string& problem, std::string& notice)
{
    const std::string made = folder + "." + uniqueSuffix();
    if (mkdir(made.c_str(), 0700) != 0) {
        problem = describeError("make the folder", made);
        return false;
    }
    if (chmod(made.c_str(), mode) != 0) {
        problem = describeError("set the mode of", made);
        rmdir(made.c_str());
        return false;
    }
    if (!putInPlace(made, folder, notice, problem)) {
        rmdir(made.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool prepareOwnFolder(const std::string& folder, mode_t mode, std::string& problem, std::string& notice)
{
    struct stat status {};
    if (lstat(folder.c_str(), &status) == 0) {
        if (status.st_uid != geteuid() && geteuid() != 0) {
            problem = folder + " belongs to user " + std::to_string(status.st_uid) + ", not to user "
                + std::to_string(geteuid());
            return false;
        }
        if (S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & kWritableByOthers) == 0) {
            if ((status.st_mode & 07777) == mode || chmod(folder.c_str(), mode) == 0)
                return true;
            problem = describeError("set the mode of", folder);
            return false;
        }
    }
    return placeNewFolder(folder, mode, problem, notice);
}

KeptFolder openKeptFolder(const std::string& folder)
{
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP || errno == ENOTDIR)
            return { {}, "is a link or no folder" };
        return { {}, std::string("cannot be opened (") + std::strerror(errno) + ")" };
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return { {}, std::string("cannot be read (") + std::strerror(errno) + ")" };
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return { {}, "belongs to user " + std::to_string(info.st_uid) };
    if ((info.st_mode & kWritableByOthers) != 0)
        return { {}, "may be written by other users" };
    return { std::move(fd), {}, info.st_uid };
}

}  // namespace platform
