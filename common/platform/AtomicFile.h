#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the new content reaches the disk before it takes the file's place: Synced for files that
// must outlive a crash; Unsynced for a writer that must not wait for the disk and can do without
// its latest content after a crash (the file may then hold its former content, or none at all).
enum class FileSync { Synced, Unsynced };

// Replaces path with bytes at once: a temporary file beside it is written, synced (unless told
// otherwise), given mode and renamed over path. False when any step fails; path then stays as it
// was and no temporary file is left behind.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644,
    FileSync sync = FileSync::Synced);

}  // namespace platform
