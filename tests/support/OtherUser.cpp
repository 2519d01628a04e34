#include "OtherUser.h"

#include "Sandbox.h"
#include "WaitFor.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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

int keepMakingAsNobody(const std::string& folder, const std::string& stop)
{
    return runAsNobody([&] {
        umask(0);
        bool made = false;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
            made = mkdir(folder.c_str(), 0777) == 0 || made;
        return made ? 0 : kNobodyUnavailable;
    });
}

}  // namespace testing_support
