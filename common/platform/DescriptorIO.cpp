/*
 * Moves whole byte sequences through a descriptor, repeating write or read until all is done, the
 * input ends or a call fails for good.
 */
#include "DescriptorIO.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write leaves the rest for the next round: 3 of 10 bytes taken leaves 7.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::string> readAll(int fd, std::size_t limit)
{
    std::string content;
    char buffer[8192];
    for (;;) {
        // Never asks for more than one byte past the limit, so an oversized input is not read on.
        const std::size_t room = limit - std::min(limit, content.size());
        // With limit 10 and 4 bytes held, room is 6 and 7 are asked for; a seventh byte proves the
        // input too long. Adding 1 only when room is below the buffer size keeps the largest limit
        // from overflowing.
        const std::size_t wanted = room >= sizeof buffer ? sizeof buffer : room + 1;
        const ssize_t count = read(fd, buffer, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > limit)
            return std::nullopt;
    }
}

}  // namespace platform
