/*
 * Starts programs with fork and execv and reports how they ended. Both runTool and startDetached
 * learn whether execv worked from a close-on-exec pipe: a successful exec closes it without data,
 * a failed one sends errno first. runTool then gathers output while one poll watches the pipe, the
 * child and the ToolStop, kills the child when the time-out or the stop cut the wait short, and
 * reaps it last. startDetached forks twice and reaps the middle process itself.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

// The pointers lead into program and arguments, so both must outlive the result. Callers build it
// before fork, because allocating memory in the child of a multi-threaded process can deadlock.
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
    // Standard output must be in place by now, since Merged copies whatever it points to.
    if (errors == ToolErrors::Merged)
        dup2(STDOUT_FILENO, STDERR_FILENO);
    else if (errors == ToolErrors::Discarded && nullFd >= 0)
        dup2(nullFd, STDERR_FILENO);
    // Keep only the exec-error pipe (close-on-exec) above the standard descriptors.
    if (execErrorFd > 3)
        close_range(3, static_cast<unsigned>(execErrorFd) - 1, 0);
    // With execErrorFd 5, the call above closes 3 and 4 and this one closes 6 and up.
    close_range(static_cast<unsigned>(execErrorFd) + 1, ~0U, 0);
    // A blocked signal mask and an ignored SIGPIPE both survive exec, so they are reset for the
    // tool.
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
    // _exit skips the exit handlers and unflushed stdio buffers copied from the parent, which exit
    // would run and write a second time.
    _exit(127);
}

// Reads the exec-error pipe: true when exec succeeded (the pipe closed without data).
bool execSucceeded(int execErrorFd)
{
    int error = 0;
    ssize_t count;
    // Blocks until data comes or the last write end closes, so callers must close their own write
    // end first.
    do {
        count = read(execErrorFd, &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    close(execErrorFd);
    return count == 0;
}

}  // namespace

ToolStop::ToolStop()
    : mDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (mDescriptor < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

ToolStop::~ToolStop()
{
    close(mDescriptor);
}

void ToolStop::stop()
{
    // Nothing here reads the counter back, so the descriptor stays readable after the first stop,
    // for every poll that watches it.
    const std::uint64_t one = 1;
    ssize_t ignored = write(mDescriptor, &one, sizeof one);
    (void)ignored;
}

bool ToolStop::isStopped() const
{
    pollfd readable { mDescriptor, POLLIN, 0 };
    return poll(&readable, 1, 0) > 0;
}

namespace {

// Everything read from the tool's output until the tool ends (once it ended, only what is
// already in the pipe), its time runs out or the stop is stopped.
void readUntilTheToolEnds(int outputFd, int exitFd, const ToolStop* stop,
    std::optional<std::chrono::milliseconds> timeout, ToolResult& result)
{
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    bool outputOpen = true;
    bool ended = false;
    char buffer[4096];
    // With exitFd, a tool that closes its output early is still waited for; without it, the loop
    // ends with the output.
    while (outputOpen || (!ended && exitFd >= 0)) {
        int waitMs = -1;
        if (ended) {
            // Once the tool has ended, poll only asks what is already in the pipe and does not
            // wait for more.
            waitMs = 0;
        } else if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                return;
            }
            waitMs = static_cast<int>(left.count());
        }
        // poll skips negative descriptors and leaves their revents at 0, so the three positions
        // stay fixed whichever are in use.
        pollfd watched[3] = { { outputOpen ? outputFd : -1, POLLIN, 0 }, { ended ? -1 : exitFd, POLLIN, 0 },
            { stop ? stop->descriptor() : -1, POLLIN, 0 } };
        const int ready = poll(watched, 3, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        if (watched[2].revents != 0) {
            result.stopped = true;
            return;
        }
        if (watched[1].revents != 0)
            ended = true;
        if (watched[0].revents == 0) {
            if (ended)
                return;  // the tool ended and nothing more is waiting in the pipe
            continue;
        }
        const ssize_t count = read(outputFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file also arrives here, since a hang-up sets revents too.
        if (count <= 0)
            outputOpen = false;
        else
            result.output.append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
    ToolErrors errors, std::optional<std::chrono::milliseconds> timeout, const ToolStop* stop)
{
    ToolResult result;
    if (stop && stop->isStopped()) {
        result.stopped = true;
        return result;
    }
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
    // While the parent held these write ends, neither pipe could reach its end and the reads below
    // would hang.
    close(outputPipe[1]);
    close(execPipe[1]);
    if (child < 0) {
        close(outputPipe[0]);
        close(execPipe[0]);
        return result;
    }
    result.started = execSucceeded(execPipe[0]);

    // Readable once the child ended; without it (an old kernel) the wait is for the output's end.
    const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    readUntilTheToolEnds(outputPipe[0], exitFd, stop, timeout, result);
    close(outputPipe[0]);
    if (exitFd >= 0)
        close(exitFd);
    // The child is not reaped yet, so its process id cannot have passed to another process.
    // Without the kill, waitpid would block until the tool ended by itself.
    if (result.timedOut || result.stopped)
        kill(child, SIGKILL);

    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A failed exec leaves exit code 127; started tells it apart from a tool that itself returns
    // 127.
    result.status = result.started ? exitStatusOf(waitStatus) : -1;
    return result;
}

int exitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    // A tool ended by SIGKILL (9) gives 137.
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
        // The middle process exits right after this fork, so the grandchild is orphaned and never
        // becomes a zombie of this process.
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
    // When the second fork fails, the pipe also closes without data and started is true; the
    // middle process's exit code 1 reveals it.
    return started && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

}  // namespace platform
