#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// A second real user for tests run as root.
namespace testing_support {

inline constexpr uid_t kNobody = 65534;
// A user id that belongs to no account, for a third user beside root and nobody.
inline constexpr uid_t kThirdUser = 4242;
// The exit code of runAsNobody when the child could not become nobody or reach the sandbox.
inline constexpr int kNobodyUnavailable = 77;

// Opens the sandbox's folders for nobody to pass through, then runs body in a forked child as
// nobody (uid and gid 65534, no groups) and returns its result (body returns kNobodyUnavailable
// when what it needs is out of nobody's reach). Only root can do this; -1 when the child did not
// end normally.
int runAsNobody(const std::function<int()>& body);
// The same as user uid (uid and gid uid).
int runAsUser(uid_t uid, const std::function<int()>& body);

// Runs as nobody (as runAsNobody does) a user racing for a name: makes folder (mode 0777) again
// whenever it is missing, until the file stop exists or kPatience has passed. 0 when it made the
// folder at least once, else kNobodyUnavailable. Call it from a thread of its own.
int keepMakingAsNobody(const std::string& folder, const std::string& stop);

}  // namespace testing_support
