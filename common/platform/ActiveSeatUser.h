#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// The user at the machine: the user of the active session on the machine's seat, as the login
// manager keeps it in its seat state file, <root>/run/systemd/seats/seat0 (a line
// "ACTIVE_UID=<uid>" while a session is active). Read from the file, without a bus, so plain
// POSIX programs (root's launcher client) can ask. Safe from any thread.
namespace platform {

// Where the seat's state file is, under the system root.
std::string seatStatePath();

// The user of the seat's active session. None when no session is active, when there is no state
// file, or when it is not a regular file of root's that only root may write (a link is never
// followed).
std::optional<uid_t> activeSeatUser();

// The "ACTIVE_UID" of a seat state file's text: the strict decimal form of a user id; none when
// the line is missing or holds anything else.
std::optional<uid_t> activeUserInSeatState(std::string_view text);

}  // namespace platform
