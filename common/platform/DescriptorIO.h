#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Whole transfers on a file descriptor, resumed after short counts and signals (EINTR).
namespace platform {

// Writes every byte of bytes to fd. False on the first error, or when the descriptor takes no
// more bytes; part of the bytes may have been written then.
bool writeAll(int fd, std::string_view bytes);

// Reads fd to its end. None on a read error, or when it holds more than limit bytes (then at
// most limit + 1 bytes have been read).
std::optional<std::string> readAll(int fd, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace platform
