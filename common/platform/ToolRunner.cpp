#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 2);
    vector.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// In a freshly forked child: set up the standard descriptors and replace the process image.
// Only async-signal-safe calls from here on.
[[noreturn]] void execChild(char* const* argv, int outputFd, ToolErrors errors, int execErrorFd)
{
    const int nullFd = open("/dev/null", O_RDWR);
    if (nullFd >= 0)
        dup2(nullFd, STDIN_FILENO);
    if (outputFd >= 0)
        dup2(outputFd, STDOUT_FILENO);
    else if (nullFd >= 0)
        dup2(nullFd, STDOUT_FILENO);
    if (errors == ToolErrors::Merged)
        dup2(STDOUT_FILENO, STDERR_FILENO);
    else if (errors == ToolErrors::Discarded && nullFd >= 0)
        dup2(nullFd, STDERR_FILENO);
    // Keep only the exec-error pipe (close-on-exec) above the standard descriptors.
    if (execErrorFd > 3)
        close_range(3, static_cast<unsigned>(execErrorFd) - 1, 0);
    close_range(static_cast<unsigned>(execErrorFd) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv);
    const int error = errno;
    if (execErrorFd >= 0) {
        ssize_t ignored = write(execErrorFd, &error, sizeof error);
        (void)ignored;
    }
    _exit(127);
}

// Reads the exec-error pipe: true when exec succeeded (the pipe closed without data).
bool execSucceeded(int execErrorFd)
{
    int error = 0;
    ssize_t count;
    do {
        count = read(execErrorFd, &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    close(execErrorFd);
    return count == 0;
}

}  // namespace

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
    ToolErrors errors, std::optional<std::chrono::milliseconds> timeout)
{
    ToolResult result;
    int outputPipe[2];
    int execPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        close(outputPipe[0]);
        close(outputPipe[1]);
        return result;
    }
    std::vector<char*> argv = argumentVector(program, arguments);
    const pid_t child = fork();
    if (child == 0)
        execChild(argv.data(), outputPipe[1], errors, execPipe[1]);
    close(outputPipe[1]);
    close(execPipe[1]);
    if (child < 0) {
        close(outputPipe[0]);
        close(execPipe[0]);
        return result;
    }
    result.started = execSucceeded(execPipe[0]);

    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    char buffer[4096];
    for (;;) {
        int waitMs = -1;
        if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd readable { outputPipe[0], POLLIN, 0 };
        const int ready = poll(&readable, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        const ssize_t count = read(outputPipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(count));
    }
    close(outputPipe[0]);
    if (result.timedOut)
        kill(child, SIGKILL);

    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.status = result.started ? exitStatusOf(waitStatus) : -1;
    return result;
}

int exitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        return false;
    std::vector<char*> argv = argumentVector(program, arguments);
    const pid_t middle = fork();
    if (middle == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0)
            execChild(argv.data(), -1, ToolErrors::Inherited, execPipe[1]);
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(execPipe[1]);
    if (middle < 0) {
        close(execPipe[0]);
        return false;
    }
    int waitStatus = 0;
    while (waitpid(middle, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    const bool started = execSucceeded(execPipe[0]);
    return started && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

}  // namespace platform
