/*
 * Turns raw inotify events into folder indexes and names. The constructor places one watch per
 * folder and keeps the watch numbers in list order, which is how a read maps an event back to its
 * folder. A read takes one buffer of events, and whatever does not fit stays queued for the next.
 * A watch the system drops is marked -1 in the same list, so watches() follows what the reads have
 * found.
 */
#include "FolderEvents.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

// The buffer holds at least the longest event the system can report.
static_assert(FolderEvents::kMostBytesPerRead >= sizeof(inotify_event) + NAME_MAX + 1);

FolderEvents::FolderEvents(const std::vector<std::string>& folders, std::uint32_t mask)
    : mEvents(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    bool any = false;
    for (const std::string& folder : folders) {
        // The added flags leave a plain file or a link at the folder's path unwatched.
        const int watch = mEvents.valid() && !folder.empty()
            ? inotify_add_watch(mEvents.get(), folder.c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW)
            : -1;
        // Pushed even when it is -1, so that positions here match those in folders.
        mWatches.push_back(watch);
        any = any || watch >= 0;
    }
    if (!any)
        mEvents = UniqueFd();
}

FolderEvents::Batch FolderEvents::read()
{
    Batch batch;
    if (!mEvents.valid())
        return batch;
    alignas(inotify_event) char buffer[kMostBytesPerRead];
    ssize_t length = -1;
    do
        length = ::read(mEvents.get(), buffer, sizeof buffer);
    while (length < 0 && errno == EINTR);
    // A failed read, such as EAGAIN when nothing waits, leaves length negative and the batch
    // empty.
    for (ssize_t offset = 0; length > 0 && offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event event {};
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + sizeof event;
        // Advanced before any continue, past the header and the padded name: a 16-byte header with
        // len 16 moves on by 32.
        offset += static_cast<ssize_t>(sizeof event + event.len);
        // Must come before the search below: an overflow event carries watch number -1, which
        // would match a folder that is not watched.
        if (event.mask & IN_Q_OVERFLOW) {
            batch.overflowed = true;
            continue;
        }
        const auto watch = std::find(mWatches.begin(), mWatches.end(), event.wd);
        if (watch == mWatches.end())
            continue;
        const auto folder = static_cast<std::size_t>(watch - mWatches.begin());
        if (event.len == 0) {
            // The folder itself: once it is gone or moved away, the watch no longer sees its place.
            if (event.mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT)) {
                // One removal can bring both IN_DELETE_SELF and IN_IGNORED; the folder is listed
                // once per batch.
                if (std::find(batch.lostFolders.begin(), batch.lostFolders.end(), folder) == batch.lostFolders.end())
                    batch.lostFolders.push_back(folder);
                if (event.mask & IN_IGNORED)
                    *watch = -1;
            }
            continue;
        }
        // len counts the null padding too, so the name is cut at its first null.
        batch.entries.push_back({ folder, std::string(name, strnlen(name, event.len)) });
    }
    return batch;
}

bool FolderEvents::waitUntil(std::chrono::steady_clock::time_point deadline) const
{
    if (!mEvents.valid())
        return false;
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms rather than returning early with 0. It is worked
        // out again after a signal, and a past deadline is clamped to 0 because poll takes a
        // negative timeout as endless.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { mEvents.get(), POLLIN, 0 };
        const int result = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (result < 0 && errno == EINTR)
            continue;
        return result == 1 && (ready.revents & POLLIN);
    }
}

}  // namespace platform
