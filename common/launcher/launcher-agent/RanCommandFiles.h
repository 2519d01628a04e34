#pragma once

#include <sys/stat.h>

#include <compare>
#include <set>
#include <string>

// What this user's launch agent has run among the command files it could not remove: root's, which
// no user may remove from the sticky launch folder. Each such file then runs at most once for this
// user, however often the agent starts.
//
// A file is known by its device, inode and modification time. Another user can change none of
// them on root's file (the change time, which a hard link moves, is left out), and a new file that
// takes the inode of a removed one has a modification time of its own.

struct CommandFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    auto operator<=>(const CommandFileIdentity&) const = default;
};

// The identity of the file with this status.
CommandFileIdentity commandFileIdentity(const struct stat& status);

// The records, one line per file in a small file of the user's own (0600, its folders made 0700
// when first needed). Every change is made under a lock beside it (".lock"), so two agents of one
// user never both take the same file. Not thread-safe; one object per pass of the agent.
class RanCommandFiles {
public:
    explicit RanCommandFiles(std::string path) : mPath(std::move(path)) {}

    // Where the current user's agent keeps its records, in the user's home folder.
    static std::string pathForCurrentUser();

    // Records file as run. True when this call recorded it: the caller runs it now. False when it
    // was recorded before, or when the record could not be read or kept (one log line says why):
    // the caller leaves the file unrun.
    bool claim(const CommandFileIdentity& file);

    // Drops the records of files modified before the time given (seconds since the epoch): the
    // agent runs no file of root's that old, so they can never be claimed again. Nothing is made
    // when there are no records.
    void forgetModifiedBefore(long long seconds);

private:
    std::string mPath;
};
