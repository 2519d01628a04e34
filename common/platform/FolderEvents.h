#pragma once

#include "UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The names that the system reports for changes in a few folders (inotify), read a bounded number
// of bytes at a time, so that a folder that another user changes without pause costs a bounded
// amount of work per read however many changes wait. Only the entries directly in each folder are
// reported, as the system names them; nothing is listed. Plain POSIX; not thread-safe.
class FolderEvents {
public:
    // The most bytes one read takes: about a thousand events with names as short as a user's
    // namespace folder's, and at least the longest event.
    static constexpr std::size_t kMostBytesPerRead = 32768;

    // A reported change: the folder's index in the list given to the constructor, and the name.
    struct Entry {
        std::size_t folder = 0;
        std::string name;
    };
    // What one read found. overflowed: the system dropped changes it could not queue; what they
    // named is lost. lostFolders: the indexes of folders no longer watched, since they were removed,
    // moved away (with IN_MOVE_SELF in the mask) or their file system went; watch them again by
    // making a new FolderEvents.
    struct Batch {
        std::vector<Entry> entries;
        bool overflowed = false;
        std::vector<std::size_t> lostFolders;
    };

    // Watches each of folders that exists (a folder that cannot be watched is passed over) for the
    // changes in mask (IN_CREATE, IN_MOVED_TO, IN_ATTRIB ...). descriptor() is -1 when the system
    // gives no watch at all.
    FolderEvents(const std::vector<std::string>& folders, std::uint32_t mask);

    // Whether the folder at index is watched.
    bool watches(std::size_t folder) const { return folder < mWatches.size() && mWatches[folder] >= 0; }
    // Readable while changes wait: to watch from an event loop (or poll) for reading.
    int descriptor() const { return mEvents.get(); }
    // Takes what waits, at most kMostBytesPerRead bytes, without blocking; empty when nothing waits.
    Batch read();
    // Waits until a change waits or until deadline; true when one waits.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    UniqueFd mEvents;
    std::vector<int> mWatches;  // by folder index; -1 for a folder not watched
};

}  // namespace platform
