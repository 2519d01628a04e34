#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces path with bytes at once: a temporary file beside it is written, synced, given mode and
// renamed over path. False when any step fails; path then stays as it was and no temporary file
// is left behind.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace platform
