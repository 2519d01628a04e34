#include "LaunchFolderWatch.h"

#include "LaunchAgent.h"

#include "launcher/mac/LauncherClient.h"

#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

// The changes of an item in a watched folder that may make it a file to take or a record to read:
// written and closed, moved in, or given another mode or owner. A file being created is left
// until it is closed.
constexpr std::uint32_t kItemChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

// The most reads of the launch folder's changes in one round, so that a folder that changes
// without pause leaves time for the records and for a stop.
constexpr int kMostReadsPerRound = 64;

// Folder indexes on the records' watch.
constexpr std::size_t kRootRecordFolder = 0;

// Whether the descriptor is readable now.
bool descriptorReady(int descriptor)
{
    pollfd ready { descriptor, POLLIN, 0 };
    return descriptor >= 0 && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

std::string folderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string nameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

}  // namespace

LaunchFolderWatch::LaunchFolderWatch() = default;
LaunchFolderWatch::~LaunchFolderWatch() = default;

void LaunchFolderWatch::arm()
{
    mArmed = true;
    mFullPassAt.reset();
    watchLaunchFolder();
    watchRecords();
    // The folder is opened after its watch starts, so nothing written in between goes unseen.
    platform::UniqueFd folder(openLaunchFolder());
    mLaunchFolderMissing = !folder.valid() || !mLaunchChanges->watches(0);
    if (mLaunchFolderMissing || mRecordFolderMissing)
        mNextLook = Clock::now() + kRetryInterval;
    if (!folder.valid()) {
        mFiles.reset();
        return;
    }
    mFiles = std::make_unique<LaunchFolderFiles>(std::move(folder), launchFolderPath(), [this] {
        if (!mLauncher)
            mLauncher = findManagersLauncher();
        return *mLauncher;
    });
    fullPass();
}

bool LaunchFolderWatch::watchLaunchFolder()
{
    mLaunchChanges.emplace(std::vector<std::string> { launchFolderPath() }, kItemChanges);
    return mLaunchChanges->watches(0);
}

void LaunchFolderWatch::watchRecords()
{
    mRecordChanges.emplace(std::vector<std::string> { folderOf(CommandFileRecord::rootRecordPath()),
                               folderOf(CommandFileRecord::userRecordPath()) },
        kItemChanges);
    mRecordFolderMissing = !mRecordChanges->watches(kRootRecordFolder) || !mRecordChanges->watches(kRootRecordFolder + 1);
}

void LaunchFolderWatch::fullPass()
{
    if (!mFiles)
        return;
    const Clock::time_point start = Clock::now();
    mFiles->takeTimeRunningCommands();
    mFiles->readRecords();
    // A pass over a crowded folder takes seconds: the changes are read meanwhile as at any other
    // time, so root's presses and this user's files still run at once and the pass itself makes no
    // change overflow, and a stop ends the pass.
    mFiles->handleAll([this] {
        if (descriptorReady(mStopDescriptor))
            return false;
        if (descriptorReady(mRecordChanges->descriptor()))
            readRecordChanges();
        if (mArmed && descriptorReady(mLaunchChanges->descriptor()))
            readLaunchChanges();
        return mArmed;
    });
    mFiles->logLeftInPlace();
    mFiles->forgetExpiredClaims();
    ++mFullPasses;
    mLastFullPassEnd = Clock::now();
    // The pass's own cost: the commands it ran, however slow, do not space out the next one.
    mLastFullPassTime = std::max<Clock::duration>(Clock::duration::zero(), mLastFullPassEnd - start - mFiles->takeTimeRunningCommands());
    noteFilesWaiting();
}

void LaunchFolderWatch::recordsPass()
{
    if (!mFiles)
        return;
    mFiles->readRecords();
    mFiles->handleRecorded();
    // Root's presses change its record; the claims of root's files that have expired go with them.
    mFiles->forgetExpiredClaims();
    noteFilesWaiting();
}

void LaunchFolderWatch::noteFilesWaiting()
{
    mLauncherMissing = mFiles->takeLauncherMissing() || mLauncherMissing;
    if (mFiles->takeUnreadableRecorded())
        mRecordsPassAt = Clock::now() + kRecordedFileRetry;
}

void LaunchFolderWatch::readLaunchChanges()
{
    for (int read = 0; read < kMostReadsPerRound && mArmed; ++read) {
        platform::FolderEvents::Batch batch = mLaunchChanges->read();
        if (!batch.lostFolders.empty()) {
            mArmed = false;  // watched anew in this round
            return;
        }
        if (batch.overflowed) {
            // What the system dropped is made good by a full pass, which waits its turn; what is
            // still queued is dropped too, and a new watch reports what comes from now on.
            if (!mFullPassAt) {
                const Clock::duration gap = std::max<Clock::duration>(kLeastFullPassGap, mLastFullPassTime * kFullPassGapFactor);
                mFullPassAt = std::max(Clock::now(), mLastFullPassEnd + gap);
            }
            if (!watchLaunchFolder())
                mArmed = false;
            return;
        }
        if (batch.entries.empty())
            return;
        if (mFiles) {
            for (const platform::FolderEvents::Entry& entry : batch.entries)
                mFiles->handle(entry.name);
            noteFilesWaiting();
        }
    }
}

void LaunchFolderWatch::readRecordChanges()
{
    const std::string recordNames[] = { nameOf(CommandFileRecord::rootRecordPath()), nameOf(CommandFileRecord::userRecordPath()) };
    bool recordChanged = false;
    for (platform::FolderEvents::Batch batch = mRecordChanges->read(); !batch.entries.empty() || batch.overflowed
         || !batch.lostFolders.empty();
         batch = mRecordChanges->read()) {
        if (!batch.lostFolders.empty()) {
            // A record's folder went or was replaced: watched anew, and the records read again.
            watchRecords();
            recordsPass();
            return;
        }
        recordChanged = recordChanged || batch.overflowed
            || std::any_of(batch.entries.begin(), batch.entries.end(), [&](const platform::FolderEvents::Entry& entry) {
                   return entry.name == recordNames[entry.folder == kRootRecordFolder ? 0 : 1];
               });
    }
    if (recordChanged)
        recordsPass();
}

void LaunchFolderWatch::runDueWork()
{
    Clock::time_point now = Clock::now();
    if (now >= mNextLook && (mLaunchFolderMissing || mRecordFolderMissing || mLauncherMissing)) {
        mNextLook = now + kRetryInterval;
        if (mLaunchFolderMissing) {
            mArmed = false;  // watched anew with a full pass, once it is there
            return;
        }
        if (mRecordFolderMissing) {
            watchRecords();
            if (!mRecordFolderMissing)
                recordsPass();
        }
        if (mLauncherMissing && findManagersLauncher()) {
            mLauncherMissing = false;
            fullPass();
        }
    }
    now = Clock::now();
    if (mFullPassAt && now >= *mFullPassAt) {
        mFullPassAt.reset();
        // A new watch drops what the old one queued, which the pass sees anyway.
        if (!watchLaunchFolder()) {
            mArmed = false;
            return;
        }
        fullPass();
    }
    if (mRecordsPassAt && now >= *mRecordsPassAt) {
        mRecordsPassAt.reset();
        recordsPass();
    }
}

int LaunchFolderWatch::pollTimeout() const
{
    std::optional<Clock::time_point> next;
    std::optional<Clock::time_point> look;
    if (mLaunchFolderMissing || mRecordFolderMissing || mLauncherMissing)
        look = mNextLook;
    for (const auto& due : { look, mFullPassAt, mRecordsPassAt }) {
        if (due && (!next || *due < *next))
            next = due;
    }
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

void LaunchFolderWatch::run(int stopDescriptor)
{
    mStopDescriptor = stopDescriptor;
    for (;;) {
        mLauncher.reset();
        if (!mArmed)
            arm();
        pollfd ready[] = {
            { stopDescriptor, POLLIN, 0 },
            { mLaunchChanges->descriptor(), POLLIN, 0 },
            { mRecordChanges->descriptor(), POLLIN, 0 },
        };
        const int count = poll(ready, 3, pollTimeout());
        if (count < 0 && errno != EINTR)
            return;
        if (ready[0].revents & POLLIN)
            return;
        if (ready[1].revents & POLLIN) {
            // A moment for the changes that come together to be read together.
            std::this_thread::sleep_for(kBatchPause);
            readLaunchChanges();
        }
        if (mArmed && (ready[2].revents & POLLIN))
            readRecordChanges();
        if (mArmed)
            runDueWork();
    }
}
