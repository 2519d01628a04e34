#include "OtherUser.h"

#include "Sandbox.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

int runAsNobody(const std::function<int()>& body)
{
    return runAsUser(kNobody, body);
}

int runAsUser(uid_t uid, const std::function<int()>& body)
{
    for (const std::string& folder : { Sandbox::current().folder(), Sandbox::current().root() }) {
        if (chmod(folder.c_str(), 0711) != 0)
            return kNobodyUnavailable;
    }
    const pid_t child = fork();
    if (child < 0)
        return kNobodyUnavailable;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0)
            _exit(kNobodyUnavailable);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testing_support
