#pragma once

#include "LaunchFolderFiles.h"

#include "platform/FolderEvents.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// The launch agent as a watcher that stays running: one pass over the launch folder at start, then
// each file as the system reports it (a file written and closed, moved in, or whose mode or owner
// changed: LaunchFolderFiles says which are taken). A file is reported once it is whole, never at
// its creation, when it is still empty.
//
// The launch folder is watched on its own, the folders of root's record and of this user's own on
// another watch, so a record that changes is seen even when the launch folder's changes were too
// many for the system to queue: root's presses and what this user's launcher client wrote then run
// at once from the records, during a pass over the whole folder too. When the launch folder's
// changes overflow, what is queued is dropped and a new watch reports what comes after; the
// dropped changes are made good by a pass over the whole folder, which starts no sooner than
// kFullPassGapFactor times the last pass's time after it, so that another user who changes the
// folder without pause costs this watcher a bounded share of the processor. Each name a change
// reports costs one status call; the names of other users' files are forgotten at once.
//
// A folder that is missing, appears, vanishes or is replaced is watched anew (looked for every
// kRetryInterval while missing), with a pass over the launch folder. Without the manager's
// application the files wait, and the application is looked for every kRetryInterval.
class LaunchFolderWatch {
public:
    // The time between the end of one pass over the whole folder and the start of the next that a
    // dropped change asks for: kFullPassGapFactor times as long as the last pass took (less the
    // commands it ran), and at least kLeastFullPassGap. A pass is nearly all processor time (a million names of another user's:
    // some 5.4 s of processor in 6.4 s), so the passes that another user who keeps the changes
    // overflowing asks for cost the watcher at most some 7 % of a processor, whatever the size of
    // the folder, beside the changes it reads (about 15 % of a processor while another user makes
    // and removes 28,000 files a second), and a small folder is passed over again soon.
    static constexpr int kFullPassGapFactor = 12;
    static constexpr std::chrono::milliseconds kLeastFullPassGap { 1000 };
    // How long the watcher lets changes gather before it reads them.
    static constexpr std::chrono::milliseconds kBatchPause { 5 };
    // How often a missing folder or application is looked for.
    static constexpr std::chrono::milliseconds kRetryInterval { 1000 };
    // How often a file of root's that its record names for this user is looked at again while it
    // is not open to this user yet, for as long as its record is recent.
    static constexpr std::chrono::milliseconds kRecordedFileRetry { 10 };

    LaunchFolderWatch();
    ~LaunchFolderWatch();

    // Watches until stopDescriptor becomes readable (platform/StopSignals.h).
    void run(int stopDescriptor);

    // How many passes over the whole launch folder ran.
    std::size_t fullPasses() const { return mFullPasses; }

private:
    using Clock = std::chrono::steady_clock;

    void arm();
    bool watchLaunchFolder();
    void watchRecords();
    void fullPass();
    void recordsPass();
    void readLaunchChanges();
    void readRecordChanges();
    void runDueWork();
    int pollTimeout() const;
    void noteFilesWaiting();

    std::unique_ptr<LaunchFolderFiles> mFiles;
    std::optional<platform::FolderEvents> mLaunchChanges;
    std::optional<platform::FolderEvents> mRecordChanges;
    std::optional<std::optional<std::string>> mLauncher;  // found in this round; unset: not looked for
    bool mArmed = false;
    int mStopDescriptor = -1;
    std::optional<Clock::time_point> mFullPassAt;
    // What is looked for again at mNextLook, every kRetryInterval.
    bool mLaunchFolderMissing = false;
    bool mRecordFolderMissing = false;
    bool mLauncherMissing = false;
    Clock::time_point mNextLook {};
    std::optional<Clock::time_point> mRecordsPassAt;
    Clock::time_point mLastFullPassEnd {};
    Clock::duration mLastFullPassTime {};
    std::size_t mFullPasses = 0;
};
