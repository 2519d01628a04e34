/*
 * Finds the user at the machine from the seat's state file. activeSeatUser opens the file, checks
 * owner and mode, and reads a bounded amount; activeUserInSeatState then picks the id out of the
 * text and can be used on its own.
 */
#include "ActiveSeatUser.h"

#include "DescriptorIO.h"
#include "StrictInteger.h"
#include "SystemRoot.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

constexpr const char* kSeatState = "/run/systemd/seats/seat0";
constexpr const char* kActiveUserKey = "ACTIVE_UID=";
// A seat state file holds a few short lines.
constexpr std::size_t kLargestSeatState = 64 * 1024;

}  // namespace

std::string seatStatePath()
{
    return systemPath(kSeatState);
}

std::optional<uid_t> activeUserInSeatState(std::string_view text)
{
    const std::string_view key = kActiveUserKey;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a line feed ends at the text's end; start then passes the size and
        // the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.substr(0, key.size()) == key) {
            const std::optional<uid_t> uid = parseStrictInteger<uid_t>(line.substr(key.size()));
            // The first matching line decides, even when its value is bad. The id -1 is refused
            // because system calls use it for "no user".
            return uid && *uid != static_cast<uid_t>(-1) ? uid : std::nullopt;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<uid_t> activeSeatUser()
{
    // O_NONBLOCK keeps the open from hanging on a FIFO. The checks below use the descriptor, so
    // they concern the very file that is read.
    const UniqueFd file(open(seatStatePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    const std::optional<std::string> text = readAll(file.get(), kLargestSeatState);
    return text ? activeUserInSeatState(*text) : std::nullopt;
}

}  // namespace platform
