/*
 * Runs the service program as a child process and talks to it over dispatcher ports. start()
 * forks, execs and then polls the socket's file; isRunning() and stop() both reap the child with
 * waitpid, so whichever sees the end first stores the exit status and sets mPid back to -1.
 * control() does not look at mPid: it opens a port of its own, sends one command and reads until
 * the matching result arrives. The constructor asks Sandbox::current() for the log's folder, so a
 * Sandbox must exist before the object does.
 */
#include "ServiceProcess.h"

#include "Fork.h"
#include "Sandbox.h"
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherPort.h"
#include "dispatcher/DispatcherRoot.h"
#include "platform/ToolRunner.h"
#include "service/ScenarioFile.h"
#include "service/ServiceNames.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> gCounter { 0 };

// The process id keeps names of parallel test processes apart, the counter those within one
// process: the third call in process 4242 with "service" gives "service-4242-3".
std::string uniqueName(const std::string& stem)
{
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++gCounter);
}

}  // namespace

ServiceProcess::ServiceProcess(std::string scenarioPath)
    : mScenarioPath(std::move(scenarioPath)), mLogPath(Sandbox::current().folder() + "/" + uniqueName("service") + ".log")
{
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

std::string ServiceProcess::programPath()
{
    return testing_support::buildFolder() + "/service/zerva_kz_service";
}

std::string ServiceProcess::socketPath()
{
    return DispatcherPort::socketPath(DispatcherRoot::kServiceRootName);
}

bool ServiceProcess::start(std::chrono::milliseconds timeout)
{
    // This also reaps a child that has ended meanwhile, so start() after a crash launches a new
    // one.
    if (isRunning())
        return true;
    // A socket left by an earlier run does not count: only a new one shows that this run is ready.
    const std::string socket = socketPath();
    // Looked up before the fork; afterwards the new service's socket could be taken for the old
    // one.
    struct stat before {};
    const bool hadSocket = stat(socket.c_str(), &before) == 0;
    const std::string program = programPath();
    // Built before the fork because allocating memory is not async-signal-safe in the child. The
    // pointers lead into program and mScenarioPath, which both stay alive until execv.
    std::vector<char*> argv = { const_cast<char*>(program.c_str()), const_cast<char*>("--scenario"),
                                const_cast<char*>(mScenarioPath.c_str()), const_cast<char*>("--control") };
    if (mRecordOwnCommands)
        argv.push_back(const_cast<char*>("--record"));
    argv.push_back(nullptr);
    // If the parent dies before prctl takes effect, no death signal comes; the child then has
    // another parent, and comparing getppid() with this value shows it.
    const pid_t parent = getpid();
    mPid = testing_support::forkToExec();
    if (mPid == 0) {
        // Only async-signal-safe calls in the child. The service dies with this thread, so a
        // test that dies (a time-out, an abort) leaves no service behind.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        // O_APPEND lets a second start of the same object add to the log of the first. Standard
        // input reads as empty.
        const int log = open(mLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0 || dup2(log, STDERR_FILENO) < 0 || dup2(null, STDIN_FILENO) < 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output that
        // the fork copied from the test.
        _exit(127);
    }
    if (mPid < 0) {
        mPid = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Ends the wait at once when the program dies early, and stores its exit status on the
        // way.
        if (!isRunning())
            return false;
        struct stat info {};
        // A file system may reuse the inode number of a removed socket, so a different change time
        // also counts as a new one.
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)
            && (!hadSocket || info.st_ino != before.st_ino || info.st_ctim.tv_nsec != before.st_ctim.tv_nsec))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a time-out the child is still running; stop() or the destructor ends it.
    return false;
}

bool ServiceProcess::isRunning()
{
    // waitpid would take -1 as "any child" and 0 as "any child of this process group", and so
    // could reap a process that is not this one.
    if (mPid <= 0)
        return false;
    int waitStatus = 0;
    const pid_t done = waitpid(mPid, &waitStatus, WNOHANG);
    if (done == 0)
        return true;
    // When waitpid fails there is no status to read: the earlier mExitStatus stays, and the
    // program counts as ended.
    if (done == mPid)
        mExitStatus = platform::exitStatusOf(waitStatus);
    mPid = -1;
    return false;
}

int ServiceProcess::stop(std::chrono::milliseconds patience)
{
    // For a program that ended by itself the answer is -1, but isRunning() has just put its real
    // status into mExitStatus.
    if (!isRunning())
        return -1;
    kill(mPid, SIGTERM);
    int waitStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (waitpid(mPid, &waitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &waitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mPid = -1;
    mExitStatus = platform::exitStatusOf(waitStatus);
    return mExitStatus;
}

std::string ServiceProcess::log() const
{
    return testing_support::readFile(mLogPath);
}

std::vector<std::string> ServiceProcess::control(const std::string& command, const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeout)
{
    const std::string rootName = uniqueName("ServiceProcess-control");
    DispatcherPort port(rootName);
    if (!port.isRegistered())
        return {};
    DispatcherMessage message(command, arguments, service::kTestControlObject, DispatcherRoot::kServiceRootName,
                              "control", rootName);
    if (port.send(DispatcherRoot::kServiceRootName, message.serializedData(), DispatcherReplyPort()).result
        != DispatcherSendResult::Sent)
        return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // For example, "Control_SetValue" is answered by "Control_SetValue_Result".
    const std::string expected = command + "_Result";
    for (;;) {
        std::string text;
        DispatcherReplyPort sender;
        // Empties the queue before waiting. Replies to other commands, and texts that make
        // DispatcherMessage throw, are dropped.
        while (port.receive(text, sender)) {
            try {
                DispatcherMessage reply(text);
                if (reply.getCommand() == expected)
                    return reply.getArguments();
            } catch (const std::exception&) {
            }
        }
        // Worked out anew in each round, so unrelated messages cannot stretch the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd watched { port.descriptor(), POLLIN, 0 };
        // The result does not matter: after data, a time-out or an interrupting signal the loop
        // reads the port and checks the time again.
        poll(&watched, 1, static_cast<int>(left.count()));
    }
}

std::string ServiceProcess::writeScenario(const std::vector<service::DriveRecord>& drives, std::string path)
{
    if (path.empty())
        path = Sandbox::current().folder() + "/" + uniqueName("scenario") + ".plist";
    std::string error;
    if (!service::ScenarioFile::save(path, drives, error))
        throw std::runtime_error(error);
    return path;
}
