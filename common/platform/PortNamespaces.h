#pragma once

#include "FolderEvents.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where named ports and Apple-event sockets live, and who may own their folders.
//
// Every such socket lies in a namespace folder. The service's is <root>/var/run/zerva/system. A
// user's is, on the real system root ("/"), "zerva" in the user's runtime folder /run/user/<uid>
// when that folder exists and belongs to the user (the login manager makes it, owner only), else
// /var/run/zerva/user-<uid>; under a private system root (ZERVA_ROOT) always
// <root>/var/run/zerva/user-<uid>. The folder is found from the uid, never from the environment,
// so that every program of a user agrees. A namespace folder counts only when it is a real folder
// (not a link) that belongs to its user: nobody can make another user's. Since the ports folder is
// open to every user, another user may make "user-<uid>" first; the user's namespace is then a
// private folder "user-<uid>.<token>" (0700, an unguessable token that sorts by the time it was
// made) in the ports folder: the first by name of those that belong to the user, made only when
// there is none. Plain POSIX.
namespace platform {

// The places namespace folders are found in.
struct PortNamespaceLayout {
    std::string portsFolder;     // <root>/var/run/zerva: "system" and the "user-<uid>" folders
    std::string runtimeFolders;  // where the users' runtime folders are ("/run/user"); empty: none used

    // The layout of the current system root: runtime folders only on the real root.
    static PortNamespaceLayout current();
};

// The namespace folder of user uid (see above); the runtime form only when <runtime>/<uid> is a
// real folder of uid right now; "user-<uid>" when it is a real folder of uid, else the user's first
// private folder; "user-<uid>" again when there is none (it is made by prepareUserNamespaceFolder).
// Looking for the private folder reads the whole ports folder into memory and sorts it, so its
// time and memory grow with what other users put there: only a user's own programs call this, and
// they look only when another user holds "user-<uid>". The service never does.
std::string userNamespaceFolder(uid_t uid, const PortNamespaceLayout& layout = PortNamespaceLayout::current());
// The service's namespace folder.
std::string systemNamespaceFolder(const PortNamespaceLayout& layout = PortNamespaceLayout::current());

// Empty when folder is a real folder that belongs to owner; else a sentence saying what is wrong
// with it ("... belongs to user 65534").
std::string namespaceFolderProblem(const std::string& folder, uid_t owner);

// Makes the namespace folder of this process's user (effective uid), 0700, with what it needs on
// the way (the ports folder 01777, open to every user for their "user-<uid>"). An existing folder
// must belong to the user; it gets mode 0700. When "user-<uid>" is taken by anything else, a private
// folder is made (see above) and left to that other user. Answers the folder, or empty with
// problem set.
std::string prepareUserNamespaceFolder(std::string& problem);

// Makes the service's namespace folder, 0755, owned by this process's user; one of its own that is
// there already is kept. When this process is root, a new folder is made under a private name and
// put in place in one step, and whatever another user made at "system" meanwhile is moved aside in
// that step (left to its owner, renamed in the ports folder; told in notice), so no other user can
// keep root from having it. Any other process refuses a "system" of another owner. Answers the
// folder, or empty with problem set.
std::string prepareSystemNamespaceFolder(std::string& problem, std::string& notice);

// Users found to have a namespace folder, and the status calls it took to find them.
struct NamespaceUsers {
    std::vector<uid_t> users;
    std::size_t statusCalls = 0;
};

// The users who have a namespace folder now, besides those for whom known is true, found without
// reading any folder that another user can fill: on the real root the owners of the runtime
// folders "<uid>" (only the login manager makes those; at most kMostRuntimeFolders looked at), and
// each of accounts whose "user-<uid>" in the ports folder is a real folder of it. One status call
// per runtime folder and per account not known. A user who has only a private folder, or no
// account, is found by a change that names their folder (usersNamedBy) or when their programs send.
NamespaceUsers usersWithNamespaceFolders(const std::function<bool(uid_t)>& known, const std::vector<uid_t>& accounts,
                                         const PortNamespaceLayout& layout = PortNamespaceLayout::current());
inline constexpr std::size_t kMostRuntimeFolders = 1024;

// Watches the folders that hold namespace folders for entries made, moved in or touched there
// (IN_CREATE, IN_MOVED_TO, IN_ATTRIB): the ports folder as folder 0 and, on the real root, the
// runtime folders as folder 1. A program tells the service of its folder by touching it
// (announceNamespaceFolder).
FolderEvents namespaceFolderEvents(const PortNamespaceLayout& layout = PortNamespaceLayout::current());

// The users that entries reported by namespaceFolderEvents name ("user-<uid>", "user-<uid>.<token>"
// in the ports folder, "<uid>" in the runtime folders), besides those for whom known is true, whose
// entry is a real folder of theirs now. Each name is parsed; each one of a user not known yet and
// not found already costs one status call, so the work grows with the entries given, never with
// what the folders hold.
NamespaceUsers usersNamedBy(const std::vector<FolderEvents::Entry>& entries, const std::function<bool(uid_t)>& known,
                            const PortNamespaceLayout& layout = PortNamespaceLayout::current());

// Touches (sets to now the times of) the entry that names the namespace folder namespaceFolder,
// of this process's user, in the folder that namespaceFolderEvents watches: the folder itself in
// the ports folder, its runtime folder for the runtime form. False when it could not.
bool announceNamespaceFolder(const std::string& namespaceFolder,
                             const PortNamespaceLayout& layout = PortNamespaceLayout::current());

// True when user uid has a session: on the real root, the runtime folder <runtime>/<uid> is a real
// folder of uid (only the login manager makes it, for the user's sessions). Never under a private
// system root. One status call.
bool hasSession(uid_t uid, const PortNamespaceLayout& layout = PortNamespaceLayout::current());
// True when the namespace folder of uid stands where it is looked for by its name: the runtime
// folder (see hasSession) or "user-<uid>" in the ports folder, a real folder of uid. At most two
// status calls; the ports folder is never read, so a private "user-<uid>.<token>" is not seen.
bool hasNamespaceFolderByName(uid_t uid, const PortNamespaceLayout& layout = PortNamespaceLayout::current());

// The user a socket at path belongs to by its place: uid for a socket directly in a namespace
// folder of uid ("user-<uid>", any private "user-<uid>.<token>" or, on the real root, the runtime
// form), the owner of "system" for a
// socket in it; nothing for any other path, or when that folder is not a real folder of that user.
// Paths are matched as written and as their real paths (a long address resolves to the real one).
std::optional<uid_t> namespaceOwnerOfSocket(const std::string& path,
                                            const PortNamespaceLayout& layout = PortNamespaceLayout::current());

}  // namespace platform
