#pragma once

#include "RanCommandFiles.h"

#include "launcher/mac/CommandFileRecord.h"
#include "platform/UniqueFd.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Which command files of the launch folder this user's agent takes, and taking them.
//
// The folder is shared by every user. An entry is looked at with one status call, no link
// followed; only a regular file of this user's or root's with one name, of at most
// kMaximumCommandFileSize bytes and writable by its owner alone, is ever opened. Files of other
// users are left unread and their names are not kept, so what another user puts in the folder costs
// time per name looked at and no memory. A file of this user's or root's that may not be run is left
// in place, unrun; one log line gives their number.
//
// Each file runs at most once for this user, taken before it runs: a file of this user's, whether a
// command or not UTF-8 text, is removed (when that fails, the trace and standard error say so and
// the file is claimed like root's); a file of root's, which the sticky folder keeps every user from
// removing, is claimed in the user's own RanCommandFiles. A file of root's that root's record gives
// to another user is not this user's; any other one of root's runs once for every user, unless it
// was last modified more than kRootCommandFileLifetime ago: it has expired then, and a press from
// long ago never runs for a user who logs in later. A file of root's that this user cannot read yet
// (root's launcher client opens it to every user only once it is recorded) is passed over without a
// word and looked at again when it changes.
//
// The writers' records (CommandFileRecord.h: root's, and this user's own) make finding files quick:
// handleRecorded looks only at the names they hold, whatever else the folder holds. No file depends
// on a record to be run; handleAll reads the whole folder.
class LaunchFolderFiles {
public:
    // The launcher's path, asked whenever a file is about to be taken; none while the manager's
    // application cannot be found, and the file then waits.
    using LauncherSource = std::function<std::optional<std::string>()>;

    // folder: the open launch folder (openLaunchFolder), at folderPath.
    LaunchFolderFiles(platform::UniqueFd folder, std::string folderPath, LauncherSource launcher);

    // Reads root's record and this user's own again.
    void readRecords();
    // Looks at the entry name of the folder once and takes it when it is this user's to run.
    void handle(std::string_view name);
    // Handles the names that the records read last hold for this user.
    void handleRecorded();
    // Handles every entry of the folder, read as a stream, calling between every kNamesBetweenCalls
    // names; the pass ends early when between answers false. False when the folder cannot be read.
    static constexpr std::size_t kNamesBetweenCalls = 4096;
    bool handleAll(const std::function<bool()>& between = [] { return true; });

    // Whether a file waited for the launcher since the last call; clears it.
    bool takeLauncherMissing();
    // Whether a file of root's that the records name for this user could not be read yet since the
    // last call; clears it.
    bool takeUnreadableRecorded();
    // How long the commands run since the last call took: a pass's own cost is its time less this.
    std::chrono::steady_clock::duration takeTimeRunningCommands();

    // Logs the files that passes over the whole folder left in place since the last call, in one
    // line, and counts from nothing again.
    void logLeftInPlace();
    // Forgets the claims of root's files that have expired.
    void forgetExpiredClaims();

private:
    // A file of the folder left unrun, with why: counted during a pass over the whole folder (only
    // files of this user's or root's, and those the records name), so that a watcher that sees the
    // same file change again and again keeps nothing between its passes.
    void leave(std::string_view name, const std::function<std::string()>& reason);
    // The record entry at name that still names the file with this status, if any.
    const RecordedCommandFile* recordedAs(std::string_view name, const struct stat& info) const;
    // Opens, checks, takes and runs the file; info is its status as looked at.
    void take(const std::string& name, const struct stat& info, const RecordedCommandFile* recorded);

    platform::UniqueFd mFolder;
    std::string mFolderPath;
    LauncherSource mLauncher;
    RanCommandFiles mRanFiles;
    // Root's record (every user's entries) and this user's own, by name.
    std::multimap<std::string, RecordedCommandFile, std::less<>> mRecorded;
    std::set<std::string, std::less<>> mLeft;
    std::string mFirstLeft;
    bool mCountingLeft = false;
    bool mLauncherMissing = false;
    bool mUnreadableRecorded = false;
    std::chrono::steady_clock::duration mTimeRunningCommands {};
};
