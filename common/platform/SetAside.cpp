/*
 * Renames an entry to a random, unused name beside its place, drawing a new name after a
 * collision.
 */
#include "SetAside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <random>

namespace platform {

namespace {

// Drawn afresh when another entry holds the name already.
constexpr int kNameAttempts = 16;

}  // namespace

std::string uniqueSuffix()
{
    static thread_local std::random_device source;
    // Two 32-bit draws fill the high and low halves; the generator is per thread, so callers need
    // no lock.
    const std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) | source();
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

std::optional<std::string> renameAside(int folderFd, const std::string& current, const std::string& place, uid_t owner)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string aside = place + ".of-user-" + std::to_string(owner) + "-" + uniqueSuffix();
        if (renameat2(folderFd, current.c_str(), folderFd, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        // Only a taken name is worth another draw; other errors would recur, and errno is left for
        // the caller.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
